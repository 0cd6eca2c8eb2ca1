#include "host/check/PlatformSignature.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "host/base/Error.h"

namespace host {
namespace {

std::string RandomFrom(std::string_view alphabet, std::size_t length) {
  std::string text(length, '\0');
  std::array<unsigned char, 64> random{};
  std::size_t used = random.size();
  for (char& c : text) {
    // Bytes at or above the largest multiple of the alphabet's size are skipped: no letter is
    // more likely than another.
    const std::size_t limit = 256 - 256 % alphabet.size();
    unsigned char byte = 0;
    do {
      if (used == random.size()) {
        if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1)
          throw Error("the system's random numbers cannot be read");
        used = 0;
      }
      byte = random[used++];
    } while (byte >= limit);
    c = alphabet[byte % alphabet.size()];
  }
  return text;
}

}  // namespace

std::string PlatformSignature(std::string_view token, std::string_view timestamp,
                              std::string_view nonce) {
  std::array<std::string_view, 3> parts = {token, timestamp, nonce};
  std::sort(parts.begin(), parts.end());  // byte order: string_view compares as unsigned char
  std::string joined;
  for (const auto part : parts) joined += part;

  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(joined.data(), joined.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1)
    throw Error("SHA-1 is not available from OpenSSL");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

VerificationValues FreshVerificationValues() {
  VerificationValues values;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  values.timestamp = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
  values.nonce = RandomFrom("123456789", 1) + RandomFrom("0123456789", 9);
  values.echostr = RandomFrom("123456789", 1) + RandomFrom("0123456789", 18);
  return values;
}

std::string RandomToken(std::size_t length) {
  return RandomFrom("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", length);
}

}  // namespace host
