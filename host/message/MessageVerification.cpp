/*
 * Checks an incoming message request and, when it passes, gives the verified message with its
 * mode, XML, fields and identity. VerifyMessage checks in a fixed order: body size, the query's
 * parameters, timestamp, signature, encrypt_type, the outer XML, then the mode's own checks,
 * decryption and identity. It returns at the first Refusal met.
 */
#include "host/message/MessageVerification.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "host/base/Limits.h"
#include "host/message/Envelope.h"
#include "host/message/MessageSignature.h"
#include "wxlog/LogFormat.h"

namespace host::message {
namespace {

// Both arrays are indexed by enum value, so their names must stand in the order of the enums'
// declarations.
constexpr std::array<std::string_view, kMessageModes> kModeNames{"plain", "compatible", "safe"};
constexpr std::array<std::string_view, kRefusals> kRefusalNames{
    "body_size", "signature",      "timestamp",     "encrypt_type", "xml",
    "no_key",    "plain_with_key", "msg_signature", "decryption",   "app_id"};

// Text of the request quoted in a reason, cut short (the log escapes it).
constexpr std::size_t kQuotedBytes = 64;

Verification Refuse(Refusal refusal, std::string reason) {
  Verification verification;
  verification.refusal = refusal;
  verification.reason = std::move(reason);
  return verification;
}

std::optional<std::int64_t> Number(std::string_view text) {
  std::int64_t value = 0;
  // At most 18 digits fit an int64 with room to spare, so the skew below cannot overflow. A
  // leading minus parses but is refused as negative.
  if (text.empty() || text.size() > 18) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

}  // namespace

std::string_view MessageModeName(MessageMode mode) {
  return kModeNames[static_cast<std::size_t>(mode)];
}

std::string_view RefusalName(Refusal refusal) {
  return kRefusalNames[static_cast<std::size_t>(refusal)];
}

Verification VerifyMessage(const MessageSettings& settings, const MessageQuery& query,
                           std::string_view body, std::chrono::system_clock::time_point now) {
  if (body.size() > kMaxMessageBodyBytes)
    return Refuse(Refusal::BodySize,
                  "its body is over " + std::to_string(kMaxMessageBodyBytes) + " bytes");
  if (!query.signature || !query.timestamp || !query.nonce)
    return Refuse(Refusal::Signature, "signature, timestamp or nonce is missing");
  const std::optional<std::int64_t> timestamp = Number(*query.timestamp);
  if (!timestamp)
    return Refuse(Refusal::Timestamp, "the timestamp '" +
                                          wxlog::CutText(*query.timestamp, kQuotedBytes) +
                                          "' is not a number of seconds");
  const std::int64_t nowSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // Refusal works in both directions. Were the window 300 s, a timestamp 400 s behind the clock
  // gives a skew of -400 and the reason "400 s old".
  const std::int64_t skew = *timestamp - nowSeconds;
  if (skew > kMessageTimestampWindow.count() || -skew > kMessageTimestampWindow.count())
    return Refuse(Refusal::Timestamp,
                  "its timestamp is " + std::to_string(skew < 0 ? -skew : skew) + " s " +
                      (skew < 0 ? "old" : "ahead of this machine's clock") + ", more than " +
                      std::to_string(kMessageTimestampWindow.count()) +
                      " s (a replay, or a clock that is wrong)");
  // The signature is checked before any of the body is parsed, over the timestamp and nonce texts
  // as received rather than the parsed number.
  if (!SignatureMatches(RequestSignature(settings.token, *query.timestamp, *query.nonce),
                        *query.signature))
    return Refuse(Refusal::Signature, "the signature does not match the token");

  // Only "aes" means encrypted. "raw" or a missing encrypt_type means plain, and any other value
  // is refused.
  const bool encrypted = query.encryptType && *query.encryptType == "aes";
  if (query.encryptType && !encrypted && *query.encryptType != "raw")
    return Refuse(Refusal::EncryptType, "encrypt_type is '" +
                                            wxlog::CutText(*query.encryptType, kQuotedBytes) +
                                            "', neither aes nor raw");

  VerifiedMessage message;
  message.openId = query.openId.value_or(std::string());
  XmlFields outer;
  try {
    outer = ReadXmlFields(body);
  } catch (const XmlFormatError& error) {
    return Refuse(Refusal::Xml, "its body is " + std::string(error.what()));
  }

  if (!encrypted) {
    // A configured key makes plain mode unacceptable, whatever else the message holds.
    if (settings.key)
      return Refuse(Refusal::PlainWithKey,
                    "it came in plain mode, but an EncodingAESKey is configured (the console's "
                    "mode is compatible or safe)");
    message.mode = MessageMode::Plain;
    message.xml = std::string(body);
    message.fields = std::move(outer);
  } else {
    if (!settings.key)
      return Refuse(Refusal::NoKey,
                    "it came encrypted, but no EncodingAESKey is configured ([WX] in app.cfg)");
    const XmlField* envelope = FindField(outer, "Encrypt");
    // An Encrypt field with child elements has no text to decrypt, so it counts as missing.
    if (!envelope || envelope->hasElements)
      return Refuse(Refusal::Xml, "it came encrypted, without an Encrypt element");
    if (!query.msgSignature)
      return Refuse(Refusal::MsgSignature, "it came encrypted, without msg_signature");
    // msg_signature covers the Encrypt text itself, so it is checked before any decryption.
    if (!SignatureMatches(
            EnvelopeSignature(settings.token, *query.timestamp, *query.nonce, envelope->value),
            *query.msgSignature))
      return Refuse(Refusal::MsgSignature, "msg_signature does not match the token");
    // The current key first, then the one before the last change.
    std::optional<OpenedEnvelope> opened;
    std::string fault;
    bool otherAppId = false;
    // Each set key is tried in turn. fault keeps the first failure, which is the current key's
    // when it failed, and otherAppId notes any key that opened the envelope to another AppID.
    for (const std::optional<AesKey>* key : {&settings.key, &settings.previousKey}) {
      if (!*key) continue;
      EnvelopeOpening opening = OpenEnvelope(**key, envelope->value);
      if (!opening.opened) {
        if (fault.empty()) fault = EnvelopeFaultText(opening.fault);
        continue;
      }
      if (opening.opened->appId != settings.appId) {
        otherAppId = true;
        continue;
      }
      opened = std::move(opening.opened);
      break;
    }
    if (!opened) {
      // A wrong AppID outranks a decryption failure: when one key opened the envelope, the other
      // key's failure is not the reason given.
      if (otherAppId)
        return Refuse(Refusal::AppId,
                      "its envelope holds another AppID than [WX] AppID of app.cfg");
      return Refuse(Refusal::Decryption, "its envelope does not open: " + fault);
    }
    try {
      message.fields = ReadXmlFields(opened->message);
    } catch (const XmlFormatError& error) {
      return Refuse(Refusal::Xml, "its decrypted message is " + std::string(error.what()));
    }
    message.xml = std::move(opened->message);
    // Only ToUserName and Encrypt outside the envelope means Safe; any other outer field makes it
    // Compatible.
    const bool onlyEnvelope = std::all_of(outer.begin(), outer.end(), [](const XmlField& field) {
      return field.name == "ToUserName" || field.name == "Encrypt";
    });
    message.mode = onlyEnvelope ? MessageMode::Safe : MessageMode::Compatible;
  }
  try {
    // In the encrypted modes the identity comes from the decrypted fields, so a repeated MsgId
    // there, or a missing sender, refuses the message as Xml.
    message.identity = IdentityOf(message.fields);
  } catch (const XmlFormatError& error) {
    return Refuse(Refusal::Xml, error.what());
  }
  Verification verification;
  verification.message = std::move(message);
  return verification;
}

}  // namespace host::message
