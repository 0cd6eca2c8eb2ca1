// Who sent a request: the connection's peer, or, behind a trusted reverse proxy, the client that
// the proxy names in its forwarding headers.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <string>
#include <optional>
#include <string_view>

#include "host/http/HttpTypes.h"
#include "host/http/TrustedProxies.h"

namespace host {

struct ClientOrigin {
  std::string address;  // as text, e.g. "203.0.113.7" or "2001:db8::7"
  bool tls = false;     // the client reached the proxy over HTTPS
};

// Pure. From a peer that is not a trusted proxy: the peer's address, no TLS, the headers unread.
// From a trusted proxy:
//   - the address is the right-most X-Forwarded-For entry that is not itself a trusted proxy
//     (all header lines of that name read as one list; an entry may carry a port, IPv6 in
//     brackets). When every entry is trusted, the left-most one. An entry that is not an address
//     ends the walk: whoever added it cannot be believed, so the last trusted entry before it
//     counts. Without a usable entry, X-Real-IP (the last one); without that, the peer.
//   - TLS when the last X-Forwarded-Proto value is "https", in any letter case.
// `peerTrusted` says whether the peer is a trusted proxy (a Unix-domain peer has no address to
// look up); `peerText` is the peer's address as the server writes it.
ClientOrigin ResolveClientOrigin(bool peerTrusted, std::string_view peerText,
                                 const HeaderFields& headers, const TrustedProxies& trusted);

// One X-Forwarded-For entry ("192.0.2.1", "192.0.2.1:8080", "2001:db8::1", "[2001:db8::1]:443"),
// without the spaces around it; none for anything else ("unknown", obfuscated names, ...).
std::optional<boost::asio::ip::address> ParseForwardedAddress(std::string_view entry);

}  // namespace host
