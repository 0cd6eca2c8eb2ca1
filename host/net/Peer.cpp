/*
 * Reads who is at the other end of an accepted generic stream socket, and writes an endpoint as
 * text for the logs. AF_INET and AF_INET6 endpoints count as IP, and are copied into TCP endpoints
 * to reach Asio's address and port accessors. On POSIX an AF_UNIX endpoint is written with its
 * path.
 */
#include "host/net/Peer.h"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <cstddef>
#include <cstring>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#endif

namespace host {
namespace {

namespace asio = boost::asio;

bool IsIp(const StreamEndpoint& endpoint) {
  const int family = endpoint.data()->sa_family;
  return family == AF_INET || family == AF_INET6;
}

asio::ip::tcp::endpoint AsTcp(const StreamEndpoint& endpoint) {
  asio::ip::tcp::endpoint tcp;
  // The copy is capped at the size of a sockaddr_storage. resize then sets the stored length, from
  // which Asio tells IPv4 from IPv6.
  std::memcpy(tcp.data(), endpoint.data(), std::min(endpoint.size(), sizeof(sockaddr_storage)));
  tcp.resize(endpoint.size());
  return tcp;
}

}  // namespace

Peer PeerOf(const StreamSocket& socket) {
  boost::system::error_code error;
  const StreamEndpoint endpoint = socket.remote_endpoint(error);
  // The remote endpoint cannot be read once the peer has gone, so the peer is named "-" with no
  // address.
  if (error) return {{}, false, std::string(kUnknownPeerName)};
  if (!IsIp(endpoint)) return {{}, true, std::string(kUnixPeerName)};
  auto address = AsTcp(endpoint).address();
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  return {address, false, address.to_string()};
}

std::string EndpointText(const StreamEndpoint& endpoint) {
  if (IsIp(endpoint)) {
    const auto tcp = AsTcp(endpoint);
    const std::string address = tcp.address().to_string();
    const std::string port = std::to_string(tcp.port());
    // An IPv6 address is bracketed so that its own colons are not read as the port's.
    return tcp.address().is_v6() ? "[" + address + "]:" + port : address + ":" + port;
  }
#ifndef _WIN32
  if (endpoint.data()->sa_family == AF_UNIX) {
    const auto* local = reinterpret_cast<const sockaddr_un*>(endpoint.data());
    const std::size_t offset = offsetof(sockaddr_un, sun_path);
    // The path's length comes from the endpoint's size less the offset of sun_path, and strnlen
    // stops at the first NUL or at that length.
    const std::size_t length = endpoint.size() > offset ? endpoint.size() - offset : 0;
    return "unix:" + std::string(local->sun_path, strnlen(local->sun_path, length));
  }
#endif
  return "?";
}

}  // namespace host
