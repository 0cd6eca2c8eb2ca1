// Which client a connection counts against under --max-connections-per-client: the same client
// the module's session quota counts a request against, so that the two caps agree on who one
// client is.
#pragma once

#include <string>

#include "host/net/Peer.h"

namespace host {

// - an IPv4 address, also written IPv4-mapped, counts as itself ("192.0.2.1");
// - an IPv6 address counts by its /64 prefix ("2001:0db8:0000:0001::/64"), the block one
//   subscriber line or host is given, so that a client cannot step through the addresses of its
//   own block to open more connections;
// - a peer on a Unix-domain socket, or one whose address is unknown, as its text ("unix", "-").
std::string ClientKey(const Peer& peer);

}  // namespace host
