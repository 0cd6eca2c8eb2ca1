// The settings of message forwarding, taken from app.cfg (docs/messages.md) and checked once, at
// start: forwarding is on when [Forward] URL is set. A setting that cannot be used stops the start
// with the reason; no reason quotes the token or a key.
#pragma once

#include <optional>
#include <string>

#include "host/base/Error.h"
#include "host/message/Aes256Cbc.h"
#include "host/message/SettingsFile.h"

namespace host::message {

// A setting that cannot be used; the message names the section, the key and what is wrong.
class SettingsError : public Error {
 public:
  using Error::Error;
};

enum class ForwardFormat { Xml, Json };

struct MessageSettings {
  // [WX] Token: the signatures' token, the one the module verifies the address check with.
  std::string token;
  // [WX] AppID: the account, checked in every decrypted message; needed with a key.
  std::string appId;
  // [WX] EncodingAESKey and [WX] PreviousEncodingAESKey: the keys of the encrypted modes; replies
  // use the current one, messages may come with either.
  std::optional<AesKey> key;
  std::optional<AesKey> previousKey;
  // [Forward] URL, as written; the forwarding client takes it apart.
  std::string appUrl;
  // [Forward] CAFile: certificate authorities (PEM) trusted for an https:// app besides the
  // system's; none when empty.
  std::string caFile;
  // [Forward] Format: xml (default) or json.
  ForwardFormat format = ForwardFormat::Xml;
  // [Forward] WaitAcrossRetries: yes (default) or no.
  bool waitAcrossRetries = true;
};

// None when [Forward] URL is missing or empty: forwarding is off, and nothing else is read.
// Throws SettingsError.
std::optional<MessageSettings> ReadMessageSettings(const SettingsFile& file);

}  // namespace host::message
