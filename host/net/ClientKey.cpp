#include "host/net/ClientKey.h"

#include <span>

#include "wxtext/HexDigit.h"

namespace host {

namespace asio = boost::asio;

std::string ClientKey(const Peer& peer) {
  if (peer.local || peer.text == kUnknownPeerName) return peer.text;
  asio::ip::address address = peer.address;
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  if (address.is_v4()) return address.to_string();
  // Written as the module writes the key of its session quota: four groups of four digits.
  const auto bytes = address.to_v6().to_bytes();
  std::string key;
  for (std::size_t group = 0; group < 4; ++group) {
    wxtext::AppendLowerHex(std::span(bytes).subspan(2 * group, 2), key);
    key += ':';
  }
  return key + ":/64";
}

}  // namespace host
