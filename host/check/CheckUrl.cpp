/*
 * Splits the address given to the check into scheme, host, port and request target, and refuses
 * forms the platform's address cannot take. ParseCheckUrl lowercases the scheme and the host,
 * takes the port from the scheme when none is given, and makes the target start with '/'.
 * HostHeader rebuilds the Host header from those parts; it uses portGiven and the scheme's default
 * port to decide whether the port is written.
 */
#include "host/check/CheckUrl.h"

#include <algorithm>
#include <charconv>

#include "wxtext/AsciiCase.h"

namespace host {
namespace {

std::string LowerCase(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), wxtext::AsciiLower<char>);
  return result;
}

bool IsSchemeCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

std::uint16_t DefaultPort(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  // Any other scheme gets 0, so such a URL still parses, with port 0, and the caller judges it.
  return 0;
}

std::uint16_t ParsePort(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit, so "80x" leaves `end` short and is refused. It takes
  // no sign for unsigned, so "+80" and "-1" fail. Values too large for unsigned give an error, and
  // "0" or "65536" are out of range.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 ||
      value > 65535)
    throw InvalidCheckUrl("the port must be a number from 1 to 65535, not '" + std::string(text) +
                          "'");
  return static_cast<std::uint16_t>(value);
}

}  // namespace

CheckUrl ParseCheckUrl(std::string_view text) {
  CheckUrl url;
  url.text = std::string(text);
  // The whole text is checked before anything is split. The cast keeps bytes of 0x80 and above,
  // which are negative as signed char, from matching.
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }))
    throw InvalidCheckUrl("the URL holds a space or a control character");

  const std::size_t schemeEnd = text.find("://");
  // schemeEnd of 0 refuses "://h". Text without "://", such as "h/wxapi.php", is refused as not
  // absolute.
  if (schemeEnd == std::string_view::npos || schemeEnd == 0 ||
      !std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(schemeEnd),
                   IsSchemeCharacter))
    throw InvalidCheckUrl("an absolute URL is needed, such as https://your.host/wxapi.php");
  url.scheme = LowerCase(text.substr(0, schemeEnd));

  std::string_view rest = text.substr(schemeEnd + 3);
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos)
    rest = rest.substr(0, hash);
  const std::size_t authorityEnd = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authorityEnd);
  const std::string_view target =
      authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  if (authority.find('@') != std::string_view::npos)
    throw InvalidCheckUrl("the URL holds a user name; the platform's address has none");

  std::string_view host;
  std::string_view port;
  bool hasPort = false;
  // Brackets keep an IPv6 address's colons out of the port search: "[::1]:8080" gives host "::1"
  // and port "8080".
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) throw InvalidCheckUrl("an IPv6 address lacks its ']'");
    host = authority.substr(1, close - 1);
    url.hostIsIpv6 = true;
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') throw InvalidCheckUrl("unexpected text after the IPv6 address");
      port = after.substr(1);
      hasPort = true;
    }
  } else {
    // Only the first colon splits, so "h:1:2" gives port "1:2", which ParsePort refuses.
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      hasPort = true;
    }
  }
  if (host.empty()) throw InvalidCheckUrl("the URL has no host name");
  if (!url.hostIsIpv6 && host.find_first_of("[]") != std::string_view::npos)
    throw InvalidCheckUrl("the host name holds a bracket");
  url.host = LowerCase(host);
  url.portGiven = hasPort;
  url.port = hasPort ? ParsePort(port) : DefaultPort(url.scheme);

  if (target.empty() || target.front() == '?') url.target.push_back('/');
  url.target += target;
  return url;
}

std::string HostHeader(const CheckUrl& url) {
  std::string header;
  if (url.hostIsIpv6) {
    header.append("[").append(url.host).append("]");
  } else {
    header = url.host;
  }
  if (url.portGiven && url.port != DefaultPort(url.scheme))
    header.append(":").append(std::to_string(url.port));
  return header;
}

}  // namespace host
