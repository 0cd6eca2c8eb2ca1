// Who is at the other end of an accepted connection: an IP address, or a local process on a
// Unix-domain socket. The listeners accept both kinds as generic stream sockets, so that one
// session type serves them.
#pragma once

#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/ip/address.hpp>
#include <string>
#include <string_view>

#include "host/net/LoopTypes.h"

namespace host {

using StreamEndpoint = boost::asio::generic::stream_protocol::endpoint;

// The name of every peer on a Unix-domain socket: they have no address of their own, and count
// as one client. It is also the word for them in --trusted-proxy.
inline constexpr std::string_view kUnixPeerName = "unix";
// The name of a peer whose address cannot be read (it went away at once).
inline constexpr std::string_view kUnknownPeerName = "-";

struct Peer {
  boost::asio::ip::address address;  // unspecified for a Unix-domain peer or an unknown one
  bool local = false;                // on a Unix-domain socket
  std::string text;                  // as the logs and the module see it: "203.0.113.7", "unix", "-"
};

// An IPv4-mapped IPv6 peer becomes its IPv4 address, so that both spellings of one client count
// and print alike.
Peer PeerOf(const StreamSocket& socket);

// "127.0.0.1:8888", "[::1]:8888", "unix:/run/wxhost/a.sock".
std::string EndpointText(const StreamEndpoint& endpoint);

}  // namespace host
