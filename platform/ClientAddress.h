// Which client a request counts against when sessions are limited per client.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The key under which the sessions of the client at `remoteAddress` (the request packet's client
// address, as the host resolved it through its trusted proxies) are counted:
// - an IPv4 address, also written IPv4-mapped ("::ffff:192.0.2.1"), counts as itself;
// - an IPv6 address counts by its /64 prefix ("2001:0db8:0000:0001::/64"), the block one subscriber line
//   or host is given, so that a client cannot step through addresses of its own block;
// - any other text counts as its first 64 bytes.
// Empty when the request names no client: such requests count against no client's quota.
std::string ClientQuotaKey(std::string_view remoteAddress);

}  // namespace platform
