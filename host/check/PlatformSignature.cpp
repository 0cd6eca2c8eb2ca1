#include "host/check/PlatformSignature.h"

#include <algorithm>
#include <array>

#include "host/check/Sha1.h"
#include "wxtext/HexDigit.h"

namespace host {

std::string PlatformSignature(std::string_view token, std::string_view timestamp,
                              std::string_view nonce) {
  std::array<std::string_view, 3> parts = {token, timestamp, nonce};
  std::sort(parts.begin(), parts.end());  // byte order: string_view compares as unsigned char
  std::string joined;
  for (const auto part : parts) joined += part;

  std::string hex;
  wxtext::AppendLowerHex(Sha1(joined), hex);
  return hex;
}

}  // namespace host
