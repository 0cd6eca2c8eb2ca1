// The platform's encrypted envelope, the text of a message's or a reply's Encrypt element:
// Base64 of AES-256-CBC (the key's first 16 bytes as IV) over 16 random bytes, the message's
// length (4 bytes, big-endian), the message and the account's AppID, padded to a multiple of
// kEnvelopeBlockBytes with 1 to 32 bytes that each hold their count.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "host/message/Aes256Cbc.h"

namespace host::message {

inline constexpr std::size_t kEnvelopeRandomBytes = 16;
using EnvelopeRandom = std::array<unsigned char, kEnvelopeRandomBytes>;

// The key of the console's EncodingAESKey (43 characters of Base64; "=" is appended to decode
// it); none when the text is not such a key.
std::optional<AesKey> AesKeyFromEncodingAesKey(std::string_view encodingAesKey);

// The Base64 text of the envelope of `message` for `appId`, starting with `random`.
std::string SealEnvelope(const AesKey& key, std::string_view message, std::string_view appId,
                         const EnvelopeRandom& random);

// What an envelope holds once opened.
struct OpenedEnvelope {
  std::string message;
  std::string appId;
};

// Why an envelope could not be opened: what the received text fails. With a wrong key the
// padding or the length is what fails, as the decrypted bytes are noise.
enum class EnvelopeFault { NotBase64, NotWholeBlocks, Padding, Length };
std::string_view EnvelopeFaultText(EnvelopeFault fault);

struct EnvelopeOpening {
  std::optional<OpenedEnvelope> opened;
  EnvelopeFault fault = EnvelopeFault::NotBase64;  // when not opened
};

// Opens the Base64 text `encrypted` with `key`. The AppID is not judged here.
EnvelopeOpening OpenEnvelope(const AesKey& key, std::string_view encrypted);

}  // namespace host::message
