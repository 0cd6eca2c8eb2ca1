/*
 * Computes the platform's SHA-1 signatures: it sorts the parts, joins them with no separator and
 * hex-encodes the digest. It also compares signatures in a time that depends only on the length of
 * the expected one.
 */
#include "host/message/MessageSignature.h"

#include <algorithm>
#include <array>
#include <vector>

#include "host/message/Sha1.h"
#include "wxtext/HexDigit.h"

namespace host::message {

std::string SortedSha1Hex(std::span<const std::string_view> parts) {
  std::vector<std::string_view> sorted(parts.begin(), parts.end());
  // Sorting makes the order of the arguments irrelevant: the parts "b", "c" and "a" hash the text
  // "abc".
  std::sort(sorted.begin(), sorted.end());  // byte order: string_view compares as unsigned char
  std::string joined;
  for (const auto text : sorted) joined += text;
  std::string hex;
  wxtext::AppendLowerHex(Sha1(joined), hex);
  return hex;
}

std::string RequestSignature(std::string_view token, std::string_view timestamp,
                             std::string_view nonce) {
  const std::array<std::string_view, 3> parts{token, timestamp, nonce};
  return SortedSha1Hex(parts);
}

std::string EnvelopeSignature(std::string_view token, std::string_view timestamp,
                              std::string_view nonce, std::string_view encrypted) {
  const std::array<std::string_view, 4> parts{token, timestamp, nonce, encrypted};
  return SortedSha1Hex(parts);
}

bool SignatureMatches(std::string_view expected, std::string_view received) {
  // A difference in length alone makes the result false. The loop still runs over every expected
  // character, reading '\0' past the end of received.
  unsigned difference = expected.size() != received.size() ? 1u : 0u;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const char got = i < received.size() ? received[i] : '\0';
    difference |= static_cast<unsigned>(static_cast<unsigned char>(expected[i]) ^
                                        static_cast<unsigned char>(got));
  }
  return difference == 0;
}

}  // namespace host::message
