/*
 * Derives a message's retry key and its log description from its fields. It prefers MsgId and
 * falls back to the sender plus CreateTime for events.
 */
#include "host/message/MessageIdentity.h"

#include <charconv>

#include "host/base/Limits.h"
#include "wxlog/LogFormat.h"

namespace host::message {
namespace {

// The only field of that name; none when absent, a failure when there are two.
const XmlField* Single(const XmlFields& fields, std::string_view name) {
  const XmlField* found = nullptr;
  for (const XmlField& field : fields) {
    if (field.name != name) continue;
    if (found) throw XmlFormatError("the message has two " + std::string(name) + " fields");
    found = &field;
  }
  return found;
}

// Accepts only digits, with an optional leading minus; empty text, or anything after the number,
// gives none.
std::optional<std::int64_t> Seconds(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

constexpr std::size_t kLoggedMsgIdBytes = 32;

}  // namespace

std::string OpenIdForLog(std::string_view openId) {
  return std::string(wxlog::CharacterPrefix(openId, kLoggedOpenIdPrefix)) + "...";
}

MessageIdentity IdentityOf(const XmlFields& fields) {
  // All three fields are looked up before any is used, so a repeated CreateTime or FromUserName
  // throws even when a MsgId is present.
  const XmlField* msgId = Single(fields, "MsgId");
  const XmlField* from = Single(fields, "FromUserName");
  const XmlField* createTime = Single(fields, "CreateTime");
  MessageIdentity identity;
  // A CreateTime that is not a number leaves createTime empty without failing; the event key still
  // uses its text.
  if (createTime) identity.createTime = Seconds(createTime->value);
  if (msgId && !msgId->value.empty()) {
    identity.key = "msg:" + msgId->value;
    identity.description = "message " + wxlog::CutText(msgId->value, kLoggedMsgIdBytes);
    return identity;
  }
  if (!from || !createTime || from->value.empty() || createTime->value.empty())
    throw XmlFormatError("the message has neither a MsgId nor a FromUserName and a CreateTime");
  // The sender's length first, so that no two pairs of texts make the same key.
  identity.key =
      "event:" + std::to_string(from->value.size()) + ":" + from->value + createTime->value;
  // For sender "ab" and CreateTime "123", the key is "event:2:ab123". The "msg:" and "event:"
  // prefixes keep MsgId keys and event keys apart.
  identity.description = "event of " + OpenIdForLog(from->value) + " at CreateTime " +
                         wxlog::CutText(createTime->value, kLoggedMsgIdBytes);
  return identity;
}

}  // namespace host::message
