#include "host/check/PlatformSignature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

#include "host/base/Error.h"

namespace host {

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

}  // namespace host
