// A message POST received at wxapi.php, verified before anything is done with it
// (docs/messages.md, "Verified before anything"): the body's size, the signature, the timestamp
// window, and in the encrypted modes msg_signature, the envelope and its AppID; then the fields
// and the identity of the message inside.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "host/message/MessageIdentity.h"
#include "host/message/MessageSettings.h"
#include "host/message/XmlFields.h"

namespace host::message {

enum class MessageMode { Plain, Compatible, Safe };
inline constexpr std::size_t kMessageModes = 3;
// "plain", "compatible", "safe": as the app's X-WX-Mode header and the figures name them.
std::string_view MessageModeName(MessageMode mode);

// The query fields of a message POST that verification reads, decoded; the first of each name.
struct MessageQuery {
  std::optional<std::string> signature;
  std::optional<std::string> timestamp;
  std::optional<std::string> nonce;
  std::optional<std::string> openId;
  std::optional<std::string> encryptType;
  std::optional<std::string> msgSignature;
};

// Which check a refused message failed, for the figures.
enum class Refusal {
  BodySize,      // the body is over kMaxMessageBodyBytes
  Signature,     // signature, timestamp or nonce missing, or signature does not match
  Timestamp,     // not a number, or outside the window
  EncryptType,   // encrypt_type is neither aes nor raw
  Xml,           // the XML (outer or decrypted) is not a message's
  NoKey,         // encrypted, but no EncodingAESKey is configured
  PlainWithKey,  // plain, but an EncodingAESKey is configured
  MsgSignature,  // msg_signature missing or does not match
  Decryption,    // the envelope opens with neither key
  AppId,         // the envelope holds another AppID
};
inline constexpr std::size_t kRefusals = 10;
std::string_view RefusalName(Refusal refusal);

struct VerifiedMessage {
  MessageMode mode = MessageMode::Plain;
  std::string openId;  // from the query; empty when it has none
  std::string xml;     // the message as the app receives it: decrypted, or the body in plain mode
  XmlFields fields;    // of that XML
  MessageIdentity identity;
};

struct Verification {
  std::optional<VerifiedMessage> message;
  // When refused: the check that failed, and a sentence for the log that quotes nothing secret
  // (text from the request in it is escaped by the log).
  Refusal refusal = Refusal::Signature;
  std::string reason;
};

Verification VerifyMessage(const MessageSettings& settings, const MessageQuery& query,
                           std::string_view body, std::chrono::system_clock::time_point now);

}  // namespace host::message
