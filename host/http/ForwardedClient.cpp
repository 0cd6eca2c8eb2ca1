/*
 * Resolves who sent a request. An untrusted peer is taken as it is. Behind a trusted proxy, the
 * X-Forwarded-For elements are walked from the right past trusted proxies. X-Real-IP and then the
 * peer are the fallbacks, and X-Forwarded-Proto decides TLS. ParseForwardedAddress accepts the
 * entry forms that proxies write, with or without a port.
 */
#include "host/http/ForwardedClient.h"

#include "wxtext/AsciiCase.h"

namespace host {
namespace {

namespace ip = boost::asio::ip;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Accepts one to five ASCII digits; the numeric range is not checked.
bool IsPort(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool Named(const HeaderField& header, std::string_view name) {
  return wxtext::EqualsIgnoringAsciiCase(header.name, name);
}

// Walks the elements of the header lines named `name` from the last to the first, skipping
// empty ones; `visit` returns false to stop.
template <typename Visit>
void ForEachElementFromTheRight(const HeaderFields& headers,
                                std::string_view name, Visit visit) {
  // Lines are visited last first and elements right to left: "a, b" on an earlier line and "c" on
  // a later one give c, b, a.
  for (auto header = headers.rbegin(); header != headers.rend(); ++header) {
    if (!Named(*header, name)) continue;
    std::string_view list(header->value);
    while (!list.empty()) {
      const std::size_t comma = list.rfind(',');
      const std::string_view element =
          Trim(comma == std::string_view::npos ? list : list.substr(comma + 1));
      list = comma == std::string_view::npos ? std::string_view() : list.substr(0, comma);
      if (!element.empty() && !visit(element)) return;
    }
  }
}

std::optional<ip::address> ClientFromForwardedFor(const HeaderFields& headers,
                                                  const TrustedProxies& trusted) {
  std::optional<ip::address> client;
  ForEachElementFromTheRight(headers, "X-Forwarded-For", [&](std::string_view entry) {
    const auto address = ParseForwardedAddress(entry);
    // An entry that is not an address ends the walk, keeping the address found before it.
    if (!address) return false;
    client = address;
    return trusted.Contains(*address);
  });
  return client;
}

std::optional<ip::address> ClientFromRealIp(const HeaderFields& headers) {
  for (auto header = headers.rbegin(); header != headers.rend(); ++header)
    if (Named(*header, "X-Real-IP")) return ParseForwardedAddress(Trim(std::string_view(header->value)));
  return std::nullopt;
}

bool ForwardedOverTls(const HeaderFields& headers) {
  bool tls = false;
  ForEachElementFromTheRight(headers, "X-Forwarded-Proto", [&](std::string_view proto) {
    tls = wxtext::EqualsIgnoringAsciiCase(proto, "https");
    // Only the right-most non-empty element decides.
    return false;
  });
  return tls;
}

}  // namespace

std::optional<ip::address> ParseForwardedAddress(std::string_view entry) {
  if (entry.starts_with('[')) {
    const std::size_t close = entry.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view rest = entry.substr(close + 1);
    // After the closing bracket only nothing, or a colon and a port, may follow.
    if (!rest.empty() && !(rest.front() == ':' && IsPort(rest.substr(1)))) return std::nullopt;
    const std::string_view inside = entry.substr(1, close - 1);
    if (inside.find(':') == std::string_view::npos) return std::nullopt;
    return ParseIpAddress(inside);
  }
  // One colon: IPv4 with a port. More: IPv6 without brackets, which cannot carry a port.
  if (const std::size_t colon = entry.find(':');
      colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
    if (!IsPort(entry.substr(colon + 1))) return std::nullopt;
    const auto address = ParseIpAddress(entry.substr(0, colon));
    // The single-colon form is taken only as IPv4 with a port.
    if (!address || !address->is_v4()) return std::nullopt;
    return address;
  }
  return ParseIpAddress(entry);
}

ClientOrigin ResolveClientOrigin(bool peerTrusted, std::string_view peerText,
                                 const HeaderFields& headers, const TrustedProxies& trusted) {
  // An untrusted peer's headers are never read, so they cannot name another client.
  if (!peerTrusted) return {std::string(peerText), false};
  std::optional<ip::address> client = ClientFromForwardedFor(headers, trusted);
  if (!client) client = ClientFromRealIp(headers);
  // TLS comes from the headers even when the address falls back to the peer.
  return {client ? client->to_string() : std::string(peerText), ForwardedOverTls(headers)};
}

}  // namespace host
