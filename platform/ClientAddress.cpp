/*
 * Turns a request's client address into the key its sessions are counted under. ClientQuotaKey
 * tries ParseIpv4, then ParseIpv6, which calls ParseIpv4 for a trailing dotted part; each yields
 * bytes only when the whole text parses. IPv4 bytes, including those of an IPv4-mapped address,
 * are written through Ipv4Key, other IPv6 addresses keep only their first eight bytes, and any
 * other text is cut to kMaxOtherKeyBytes.
 */
#include "platform/ClientAddress.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "wxtext/HexDigit.h"

namespace platform {
namespace {

constexpr std::size_t kMaxOtherKeyBytes = 64;

// Dotted-quad IPv4, each part 0-255 written with one to three digits.
std::optional<std::array<std::uint8_t, 4>> ParseIpv4(std::string_view text) {
  std::array<std::uint8_t, 4> bytes{};
  std::size_t pos = 0;
  for (std::size_t part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    unsigned value = 0;
    std::size_t digits = 0;
    // At most three digits are read per part, so "1234.0.0.1" stops after "123" and fails at the
    // missing dot; leading zeros are accepted.
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 3; ++pos, ++digits)
      value = value * 10 + unsigned(text[pos] - '0');
    if (digits == 0 || value > 255) return std::nullopt;
    bytes[part] = static_cast<std::uint8_t>(value);
  }
  // Anything after the fourth part, such as a port, means the text is not an IPv4 address.
  if (pos != text.size()) return std::nullopt;
  return bytes;
}

// IPv6 text (RFC 4291 section 2.2): eight groups of one to four hex digits, one "::" for a run of
// zero groups, the last two groups optionally written as IPv4; a zone ("%eth0") is dropped.
std::optional<std::array<std::uint8_t, 16>> ParseIpv6(std::string_view text) {
  if (const std::size_t percent = text.find('%'); percent != std::string_view::npos)
    text = text.substr(0, percent);
  // Groups before the "::" go to head and those after it to tail; without a "::" every group is in
  // head.
  std::array<std::uint16_t, 8> head{}, tail{};
  std::size_t headCount = 0, tailCount = 0;
  bool compressed = false;
  std::size_t pos = 0;
  if (text.starts_with("::")) {
    compressed = true;
    pos = 2;
  } else if (text.starts_with(":")) {
    return std::nullopt;
  }
  const auto push = [&](std::uint16_t group) {
    // A ninth group fails here, before an index could pass the end of either array.
    if (headCount + tailCount >= 8) return false;
    (compressed ? tail[tailCount++] : head[headCount++]) = group;
    return true;
  };
  while (pos < text.size()) {
    const std::size_t end = std::min(text.find(':', pos), text.size());
    const std::string_view group = text.substr(pos, end - pos);
    if (group.find('.') != std::string_view::npos) {
      // A dotted part is allowed only as the last part of the text.
      if (end != text.size()) return std::nullopt;
      const auto v4 = ParseIpv4(group);
      if (!v4 || !push(std::uint16_t((*v4)[0] << 8 | (*v4)[1])) ||
          !push(std::uint16_t((*v4)[2] << 8 | (*v4)[3])))
        return std::nullopt;
      pos = end;
      break;
    }
    if (group.empty() || group.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (const char c : group) {
      const int digit = wxtext::HexDigitValue(c);
      if (digit < 0) return std::nullopt;
      value = value * 16 + unsigned(digit);
    }
    if (!push(static_cast<std::uint16_t>(value))) return std::nullopt;
    if (end == text.size()) {
      pos = end;
      break;
    }
    pos = end + 1;
    // An empty group between two colons is the "::", and a second one is refused.
    if (pos < text.size() && text[pos] == ':') {
      if (compressed) return std::nullopt;
      compressed = true;
      ++pos;
    } else if (pos == text.size()) {
      return std::nullopt;  // a single trailing colon
    }
  }
  const std::size_t count = headCount + tailCount;
  // A "::" must stand for at least one zero group, so at most seven groups may be written with it
  // and exactly eight without it.
  if (compressed ? count > 7 : count != 8) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  const auto put = [&](std::size_t index, std::uint16_t group) {
    bytes[2 * index] = static_cast<std::uint8_t>(group >> 8);
    bytes[2 * index + 1] = static_cast<std::uint8_t>(group & 0xFF);
  };
  for (std::size_t i = 0; i < headCount; ++i) put(i, head[i]);
  // Tail groups fill the end: "2001:db8::1" puts 2001 and 0db8 at groups 0 and 1 and 1 at group 7,
  // leaving the rest zero.
  for (std::size_t i = 0; i < tailCount; ++i) put(8 - tailCount + i, tail[i]);
  return bytes;
}

std::string Ipv4Key(const std::uint8_t* bytes) {
  return std::to_string(bytes[0]) + '.' + std::to_string(bytes[1]) + '.' + std::to_string(bytes[2]) +
         '.' + std::to_string(bytes[3]);
}

}  // namespace

std::string ClientQuotaKey(std::string_view remoteAddress) {
  if (const auto v4 = ParseIpv4(remoteAddress)) return Ipv4Key(v4->data());
  if (const auto v6 = ParseIpv6(remoteAddress)) {
    static constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::equal(std::begin(kMappedPrefix), std::end(kMappedPrefix), v6->begin()))
      return Ipv4Key(v6->data() + 12);
    std::string key;
    for (std::size_t group = 0; group < 4; ++group) {
      wxtext::AppendLowerHex(std::span(v6->data() + 2 * group, 2), key);
      key += ':';
    }
    // The loop leaves a trailing colon, so this closes the key with "::/64".
    return key + ":/64";
  }
  // Empty text parses as neither address and so gives the empty key.
  return std::string(remoteAddress.substr(0, kMaxOtherKeyBytes));
}

}  // namespace platform
