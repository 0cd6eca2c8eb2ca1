/*
 * Takes the [Forward] URL apart into an AppUrl, and refuses by throwing message::SettingsError
 * anything the forwarding client will not use. ParseAppUrl first checks the whole text for spaces
 * and control characters, then the scheme. It cuts the authority from the path and query, reads
 * the host as a bracketed IPv6 address or as a name or IPv4 address, then reads the port, and
 * builds the Host header last from what it found.
 */
#include "host/forward/AppUrl.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <charconv>

#include "host/message/MessageSettings.h"
#include "wxtext/AsciiCase.h"

namespace host::forward {
namespace {

[[noreturn]] void Refuse(const std::string& what) {
  throw message::SettingsError("app.cfg: [Forward] URL " + what);
}

// IPv4 addresses pass as digits and dots; '%', ':' and anything beyond ASCII are refused.
bool IsHostNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.';
}

}  // namespace

std::string AppUrl::Origin() const {
  const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return std::string(https ? "https" : "http") + "://" + shownHost + ":" + std::to_string(port);
}

AppUrl ParseAppUrl(std::string_view text) {
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7F; }))
    Refuse("holds a space or a control character");
  AppUrl url;
  std::string_view rest;
  if (text.size() >= 7 && wxtext::EqualsIgnoringAsciiCase(text.substr(0, 7), "http://")) {
    rest = text.substr(7);
  } else if (text.size() >= 8 && wxtext::EqualsIgnoringAsciiCase(text.substr(0, 8), "https://")) {
    url.https = true;
    rest = text.substr(8);
  } else {
    Refuse("must start with http:// or https://");
  }
  if (rest.find('#') != std::string_view::npos) Refuse("must not hold a fragment (#...)");
  // Example: for "x.org:8080?a=1", pathStart is at '?', the authority is "x.org:8080" and the
  // target becomes "/?a=1". With neither '/' nor '?' present, the target is just "/".
  const std::size_t pathStart = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, pathStart);
  // A query without a path asks for the root, as "/" and the query.
  if (pathStart == std::string_view::npos || rest[pathStart] == '?') url.target.push_back('/');
  if (pathStart != std::string_view::npos) url.target.append(rest.substr(pathStart));
  if (authority.find('@') != std::string_view::npos) Refuse("must not hold a user name");
  std::string_view port;
  // The brackets are kept out of host. The text inside them must parse as an IPv6 address, and
  // after ']' only a ':' and a port may follow.
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) Refuse("has an IPv6 address without its ']'");
    url.host = authority.substr(1, close - 1);
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(url.host, error);
    if (error || !address.is_v6()) Refuse("has a malformed IPv6 address");
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') Refuse("has text after the IPv6 address");
    if (!after.empty()) port = after.substr(1);
  } else {
    const std::size_t colon = authority.find(':');
    url.host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    if (url.host.empty() || !std::all_of(url.host.begin(), url.host.end(), IsHostNameCharacter))
      Refuse("needs a host name or address of letters, digits, '-' and '.'");
  }
  url.port = url.https ? 443 : 80;
  const std::uint16_t schemePort = url.port;
  // A port is read whenever a ':' lies outside brackets. "[::1]" ends in ']' and keeps the
  // scheme's port, while "x.org:" or "[::1]:" give an empty port, which is refused.
  if (authority.find(':') != std::string_view::npos && authority.back() != ']') {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || value < 1 ||
        value > 65535)
      Refuse("has a port that is not a number from 1 to 65535");
    url.port = static_cast<std::uint16_t>(value);
  }
  const bool ipv6 = url.host.find(':') != std::string::npos;
  if (ipv6) url.hostHeader.append("[");
  url.hostHeader.append(url.host);
  if (ipv6) url.hostHeader.append("]");
  if (url.port != schemePort) url.hostHeader.append(":").append(std::to_string(url.port));
  return url;
}

}  // namespace host::forward
