/*
 * Tests ClientKey, which turns a peer into the key the connection cap counts clients by. There is
 * one key per IPv4 address, an IPv4-mapped IPv6 address shares the key of its IPv4 address, all
 * addresses of an IPv6 /64 share one key, and a peer without an address is keyed by its name. For
 * every address the key must equal platform::ClientQuotaKey of the same text.
 */
#include "host/net/ClientKey.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ClientAddress.h"

namespace {

using host::ClientKey;
using host::Peer;

// Builds a peer from the parsed address and uses the address text as its name.
Peer IpPeer(const std::string& text) { return {boost::asio::ip::make_address(text), false, text}; }

// The connection cap and the module's session quota must see one client alike: a /64 that the
// quota counts as one client must not get the connection cap once per address.
TEST(ClientKey, AgreesWithTheSessionQuotaOnEveryAddress) {
  // The list covers mapped forms in dotted and hex notation, a zone index, uppercase hex, the
  // unspecified and loopback addresses and IPv4 written inside a full IPv6 address, so both
  // functions must read each of these forms alike.
  const char* const addresses[] = {
      "192.0.2.1",
      "192.0.2.2",
      "0.0.0.1",
      "255.255.255.255",
      "::ffff:192.0.2.1",
      "::ffff:c000:202",
      "2001:db8::1",
      "2001:db8::2",
      "2001:DB8:0:0:ffff:ffff:ffff:ffff",
      "2001:db8:0:1::1",
      "2001:db8:1::",
      "fe80::1%1",
      "::1",
      "::",
      "1:2:3:4:5:6:7::",
      "1:2:3:4:5:6:1.2.3.4",
      "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
      "::ffff:0:0",
      "64:ff9b::192.0.2.1",
  };
  for (const char* address : addresses)
    EXPECT_EQ(ClientKey(IpPeer(address)), platform::ClientQuotaKey(address)) << address;
}

TEST(ClientKey, OneKeyPerIpv4AddressAndPerIpv6Slash64) {
  const struct {
    const char* first;
    const char* second;
    bool sameClient;
  } cases[] = {
      {"2001:db8::1", "2001:db8::2", true},
      {"2001:db8::", "2001:db8::ffff:ffff:ffff:ffff", true},
      {"2001:db8::1", "2001:db8:0:1::1", false},
      {"2001:db8::1", "2001:db9::1", false},
      {"192.0.2.1", "::ffff:192.0.2.1", true},
      {"192.0.2.1", "192.0.2.2", false},
      {"10.0.0.1", "::ffff:10.0.0.2", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ClientKey(IpPeer(c.first)) == ClientKey(IpPeer(c.second)), c.sameClient)
        << c.first << " and " << c.second;
}

TEST(ClientKey, PeersWithoutAnAddressCountByTheirName) {
  // With no address, the name itself is the key.
  EXPECT_EQ(ClientKey(Peer{{}, true, "unix"}), "unix");
  EXPECT_EQ(ClientKey(Peer{{}, false, "-"}), "-");
}

}  // namespace
