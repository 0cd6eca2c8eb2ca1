// A message as the platform posts it: the XML reader, the encrypted envelope and the whole
// verification, with input that no platform would send.
//
// Input: a byte that picks what the rest is, then the rest:
//   0: a message's XML. Read within its bounds; the fields read are well-formed UTF-8 and within
//      the bounds, their JSON form is one object, and written back as CDATA they read the same.
//   1: the text of an Encrypt element. Opened with a fixed key or refused with a cause; what
//      opens, sealed again, opens to the same message and AppID.
//   2: a decrypted message. Sealed and signed as the platform would, in safe mode, and verified:
//      taken exactly when its XML reads and names a message, and then as the same text.
// Every input is also verified as the body of a signed message in plain mode.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/base/Limits.h"
#include "host/message/Envelope.h"
#include "host/message/JsonFields.h"
#include "host/message/MessageIdentity.h"
#include "host/message/MessageSignature.h"
#include "host/message/MessageVerification.h"
#include "host/message/XmlFields.h"
#include "host/message/XmlWriter.h"
#include "wxtext/Utf8Sequence.h"

namespace {

using namespace host::message;

constexpr std::string_view kKey = "kWxPEV2UEDyxWpmPdKC3F4dgPDmOvfKX1HGnEUDS1aR";
constexpr std::string_view kTimestamp = "1700000005";
constexpr std::string_view kNonce = "24680";
const auto kNow = std::chrono::system_clock::time_point(std::chrono::seconds(1700000005));

MessageSettings Settings(bool withKey) {
  MessageSettings settings;
  settings.token = "FuzzToken";
  settings.appId = "wxFUZZ";
  if (withKey) settings.key = AesKeyFromEncodingAesKey(kKey);
  return settings;
}

MessageQuery SignedQuery(const MessageSettings& settings) {
  MessageQuery query;
  query.timestamp = std::string(kTimestamp);
  query.nonce = std::string(kNonce);
  query.signature = RequestSignature(settings.token, kTimestamp, kNonce);
  query.openId = "oFUZZ";
  return query;
}

bool WellFormedUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const wxtext::Utf8Sequence sequence = wxtext::Utf8SequenceAt(text, i);
    if (sequence.length == 0) return false;
    i += sequence.length;
  }
  return true;
}

void CheckXml(std::string_view text) {
  XmlFields fields;
  try {
    fields = ReadXmlFields(text);
  } catch (const XmlFormatError&) {
    return;
  }
  if (fields.size() > host::kMaxXmlFields) std::abort();
  std::string written = "<xml>";
  for (const XmlField& field : fields) {
    if (field.name.empty() || field.name.size() > host::kMaxXmlNameBytes) std::abort();
    if (!WellFormedUtf8(field.value) || !WellFormedUtf8(field.name)) std::abort();
    AppendCdataElement(written, field.name, field.hasElements ? "" : field.value);
  }
  written += "</xml>";
  const std::string json = FieldsAsJson(fields);
  if (json.front() != '{' || json.back() != '}') std::abort();
  const XmlFields again = ReadXmlFields(written);
  if (again.size() != fields.size()) std::abort();
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (again[i].name != fields[i].name ||
        (!fields[i].hasElements && again[i].value != fields[i].value))
      std::abort();
  try {
    IdentityOf(fields);
  } catch (const XmlFormatError&) {
  }
}

void CheckEnvelope(std::string_view text) {
  const AesKey key = *AesKeyFromEncodingAesKey(kKey);
  const EnvelopeOpening opening = OpenEnvelope(key, text);
  if (!opening.opened) {
    if (EnvelopeFaultText(opening.fault).empty()) std::abort();
    return;
  }
  const std::string sealed =
      SealEnvelope(key, opening.opened->message, opening.opened->appId, EnvelopeRandom{});
  const EnvelopeOpening again = OpenEnvelope(key, sealed);
  if (!again.opened || again.opened->message != opening.opened->message ||
      again.opened->appId != opening.opened->appId)
    std::abort();
}

void CheckVerification(std::string_view message) {
  const MessageSettings settings = Settings(true);
  const std::string encrypted =
      SealEnvelope(*settings.key, message, settings.appId, EnvelopeRandom{});
  MessageQuery query = SignedQuery(settings);
  query.encryptType = "aes";
  query.msgSignature = EnvelopeSignature(settings.token, kTimestamp, kNonce, encrypted);
  std::string body = "<xml>";
  AppendCdataElement(body, "ToUserName", "gh_fuzz");
  AppendCdataElement(body, "Encrypt", encrypted);
  body += "</xml>";
  const Verification verification = VerifyMessage(settings, query, body, kNow);
  bool readable = body.size() <= host::kMaxMessageBodyBytes;
  try {
    IdentityOf(ReadXmlFields(message));
  } catch (const XmlFormatError&) {
    readable = false;
  }
  if (verification.message.has_value() != readable) std::abort();
  if (verification.message &&
      (verification.message->xml != message || verification.message->mode != MessageMode::Safe))
    std::abort();
  if (!verification.message && verification.reason.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      CheckXml(rest);
      break;
    case 1:
      CheckEnvelope(rest);
      break;
    default:
      CheckVerification(rest);
      break;
  }
  const MessageSettings plain = Settings(false);
  const Verification verification = VerifyMessage(plain, SignedQuery(plain), rest, kNow);
  if (verification.message && verification.message->xml != rest) std::abort();
  return 0;
}
