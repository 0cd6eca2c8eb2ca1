/*
 * Seals and opens the platform's encrypted envelope. SealEnvelope lays out the random bytes, a
 * big-endian length, the message and the AppID, then pads, encrypts and Base64-encodes them.
 * OpenEnvelope undoes each step in reverse and reports the first check that fails as an
 * EnvelopeFault. Both use the key's leading bytes as the CBC IV.
 */
#include "host/message/Envelope.h"

#include <algorithm>
#include <cstdint>

#include "host/base/Limits.h"
#include "host/message/Base64.h"

namespace host::message {
namespace {

AesIv IvOf(const AesKey& key) {
  AesIv iv{};
  // The IV is the key's first iv.size() bytes, so both sides derive it from the key alone.
  std::copy_n(key.begin(), iv.size(), iv.begin());
  return iv;
}

constexpr std::size_t kLengthBytes = 4;

}  // namespace

std::optional<AesKey> AesKeyFromEncodingAesKey(std::string_view encodingAesKey) {
  if (encodingAesKey.size() != kEncodingAesKeyLength) return std::nullopt;
  // The added '=' completes the last four-character group: 43 characters become 44, which decode
  // to 32 bytes.
  const std::optional<std::string> bytes = DecodeBase64(std::string(encodingAesKey) + "=");
  if (!bytes || bytes->size() != kAesKeyBytes) return std::nullopt;
  AesKey key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

std::string_view EnvelopeFaultText(EnvelopeFault fault) {
  switch (fault) {
    case EnvelopeFault::NotBase64:
      return "the Encrypt text is not Base64";
    case EnvelopeFault::NotWholeBlocks:
      return "the encrypted bytes are not whole blocks of 32 bytes";
    case EnvelopeFault::Padding:
      return "the decrypted padding is not sound (a wrong EncodingAESKey?)";
    case EnvelopeFault::Length:
      return "the decrypted length does not fit the envelope (a wrong EncodingAESKey?)";
  }
  return "unknown";
}

std::string SealEnvelope(const AesKey& key, std::string_view message, std::string_view appId,
                         const EnvelopeRandom& random) {
  std::string plain(random.begin(), random.end());
  const auto length = static_cast<std::uint32_t>(message.size());
  plain += static_cast<char>((length >> 24) & 0xFF);
  plain += static_cast<char>((length >> 16) & 0xFF);
  plain += static_cast<char>((length >> 8) & 0xFF);
  plain += static_cast<char>(length & 0xFF);
  plain += message;
  plain += appId;
  // Padding runs from 1 to kEnvelopeBlockBytes bytes and is never zero. With blocks of 32, a
  // 43-byte plaintext gets 21 bytes of value 21 to reach 64, and one already at 64 gets a whole
  // extra block.
  const std::size_t padding = kEnvelopeBlockBytes - plain.size() % kEnvelopeBlockBytes;
  plain.append(padding, static_cast<char>(padding));
  return EncodeBase64(EncryptAes256Cbc(key, IvOf(key), plain));
}

EnvelopeOpening OpenEnvelope(const AesKey& key, std::string_view encrypted) {
  EnvelopeOpening opening;
  const std::optional<std::string> bytes = DecodeBase64(encrypted);
  if (!bytes) {
    opening.fault = EnvelopeFault::NotBase64;
    return opening;
  }
  // The smallest envelope is one block of 32: 16 random bytes, the length and padding.
  if (bytes->empty() || bytes->size() % kEnvelopeBlockBytes != 0) {
    opening.fault = EnvelopeFault::NotWholeBlocks;
    return opening;
  }
  const std::string plain = DecryptAes256Cbc(key, IvOf(key), *bytes);
  // plain is not empty, since decryption keeps the length of the non-empty input. A count of at
  // most the block size therefore stays inside it.
  const auto padding = static_cast<unsigned char>(plain.back());
  if (padding < 1 || padding > kEnvelopeBlockBytes ||
      !std::all_of(plain.end() - padding, plain.end(),
                   [padding](char c) { return static_cast<unsigned char>(c) == padding; })) {
    opening.fault = EnvelopeFault::Padding;
    return opening;
  }
  const std::string_view content(plain.data(), plain.size() - padding);
  if (content.size() < kEnvelopeRandomBytes + kLengthBytes) {
    opening.fault = EnvelopeFault::Length;
    return opening;
  }
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < kLengthBytes; ++i)
    length = (length << 8) | static_cast<unsigned char>(content[kEnvelopeRandomBytes + i]);
  // Whatever follows the message is taken as the AppID; the caller judges it.
  const std::string_view rest = content.substr(kEnvelopeRandomBytes + kLengthBytes);
  if (length > rest.size()) {
    opening.fault = EnvelopeFault::Length;
    return opening;
  }
  opening.opened =
      OpenedEnvelope{std::string(rest.substr(0, length)), std::string(rest.substr(length))};
  return opening;
}

}  // namespace host::message
