/*
 * Builds the body that answers the platform. In plain mode the reply passes through unchanged. In
 * the encrypted modes, SealedReplyBody seals the reply with SealEnvelope and signs the sealed text
 * with EnvelopeSignature over the token, timestamp and nonce. It then wraps the four parts in an
 * xml element. ReplyBody draws the envelope's random bytes, the current Unix seconds and a
 * ten-digit nonce, then passes them to SealedReplyBody, which takes them as parameters so fixed
 * values can be given.
 */
#include "host/message/ReplyEnvelope.h"

#include <array>

#include "host/base/Error.h"
#include "host/message/MessageSignature.h"
#include "host/message/RandomBytes.h"
#include "host/message/XmlWriter.h"

namespace host::message {
namespace {

constexpr std::size_t kNonceDigits = 10;

std::string RandomNonce() {
  std::string nonce;
  // Repeats until ten digits are gathered, because rejected bytes can leave a batch short. For
  // example, a batch with two bytes of 250 or more yields eight digits, and another batch is
  // drawn.
  while (nonce.size() < kNonceDigits) {
    std::array<unsigned char, kNonceDigits> bytes{};
    FillRandomBytes(bytes);
    // Bytes from 250 up would make the digits 0 to 5 more likely than the others: drawn again.
    for (const unsigned char byte : bytes)
      if (byte < 250 && nonce.size() < kNonceDigits) nonce += static_cast<char>('0' + byte % 10);
  }
  return nonce;
}

}  // namespace

std::string SealedReplyBody(const MessageSettings& settings, std::string_view reply,
                            std::string_view timestamp, std::string_view nonce,
                            const EnvelopeRandom& random) {
  // A missing key throws instead of sending the reply unsealed.
  if (!settings.key) throw Error("an encrypted reply needs an EncodingAESKey");
  const std::string encrypted = SealEnvelope(*settings.key, reply, settings.appId, random);
  std::string body = "<xml>";
  AppendCdataElement(body, "Encrypt", encrypted);
  AppendCdataElement(body, "MsgSignature",
                     EnvelopeSignature(settings.token, timestamp, nonce, encrypted));
  AppendTextElement(body, "TimeStamp", timestamp);
  AppendCdataElement(body, "Nonce", nonce);
  body += "</xml>";
  return body;
}

std::string ReplyBody(const MessageSettings& settings, MessageMode mode, std::string_view reply,
                      std::chrono::system_clock::time_point now) {
  if (mode == MessageMode::Plain) return std::string(reply);
  EnvelopeRandom random{};
  FillRandomBytes(random);
  // The timestamp is whole seconds since the epoch, written in decimal.
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return SealedReplyBody(settings, reply, std::to_string(seconds), RandomNonce(), random);
}

}  // namespace host::message
