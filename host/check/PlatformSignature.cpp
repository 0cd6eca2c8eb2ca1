#include "host/check/PlatformSignature.h"

#include <algorithm>
#include <array>

#include "host/check/Sha1.h"

namespace host {

std::string PlatformSignature(std::string_view token, std::string_view timestamp,
                              std::string_view nonce) {
  std::array<std::string_view, 3> parts = {token, timestamp, nonce};
  std::sort(parts.begin(), parts.end());  // byte order: string_view compares as unsigned char
  std::string joined;
  for (const auto part : parts) joined += part;

  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : Sha1(joined)) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0x0F];
  }
  return hex;
}

}  // namespace host
