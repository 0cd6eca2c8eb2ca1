// What makes a message the same message when the platform sends it again: its MsgId, or for an
// event, which has none, its FromUserName and CreateTime.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/message/XmlFields.h"

namespace host::message {

struct MessageIdentity {
  // The key of the retry memory: the same for every attempt of one message, different for
  // messages that differ.
  std::string key;
  // How the log names the message: its MsgId, or for an event its CreateTime and the start of the
  // sender's openid; never the text, never a whole openid. Not yet escaped.
  std::string description;
  // CreateTime in seconds since 1970, when the message holds a number there.
  std::optional<std::int64_t> createTime;
};

// The identity of a message with these fields; throws XmlFormatError when it has none (no MsgId,
// and not both FromUserName and CreateTime) or when a field it is made of appears twice.
MessageIdentity IdentityOf(const XmlFields& fields);

// The first kLoggedOpenIdPrefix characters of an openid and "...", as the log may show it.
std::string OpenIdForLog(std::string_view openId);

}  // namespace host::message
