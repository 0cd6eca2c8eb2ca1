/*
 * Tests a set of trusted proxies built one entry at a time with Add. An entry can be an address, a
 * prefix of either family, or the word unix. Contains then answers for a single address. Add
 * throws InvalidAddress on text it will not take, while ParseIpAddress reads one address strictly
 * and gives an empty result instead of throwing.
 */
#include "host/http/TrustedProxies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::InvalidAddress;
using host::ParseIpAddress;
using host::TrustedProxies;

// make_address throws on bad text, so these cases must hold only well-formed addresses; it also
// keeps a mapped IPv4 address as IPv6, which the family cases below rely on.
boost::asio::ip::address Address(const char* text) { return boost::asio::ip::make_address(text); }

// Adds each prefix in order to an empty set; an entry that Add refuses throws out of here and
// fails the calling test.
TrustedProxies Trusting(const std::vector<std::string>& prefixes) {
  TrustedProxies trusted;
  for (const auto& prefix : prefixes) trusted.Add(prefix);
  return trusted;
}

TEST(TrustedProxies, ContainsWhatItsAddressesAndPrefixesCover) {
  const TrustedProxies trusted =
      Trusting({"127.0.0.1", "10.0.0.0/8", "192.168.4.0/22", "2001:db8::/32", "::1", "::ffff:172.16.0.0/108"});
  const struct {
    const char* address;
    bool contained;
  } cases[] = {
      {"127.0.0.1", true},         {"127.0.0.2", false},      {"10.0.0.0", true},
      {"10.255.255.255", true},    {"11.0.0.0", false},       {"9.255.255.255", false},
      {"192.168.4.1", true},       {"192.168.7.255", true},   {"192.168.8.0", false},
      {"192.168.3.255", false},    {"2001:db8::1", true},     {"2001:db8:ffff::1", true},
      {"2001:db9::1", false},      {"::1", true},             {"::2", false},
      {"172.16.5.5", true},        {"172.32.0.1", false},
      // The same bits in the other family are another address.
      {"::ffff:10.0.0.1", false},  {"::", false},             {"0.0.0.1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(trusted.Contains(Address(c.address)), c.contained) << c.address;
}

// /0 covers its whole family and nothing of the other. /31 and /127 pair an even address with the
// next one, so 2001:db8::8/127 holds ::8 and ::9 but not ::a.
TEST(TrustedProxies, PrefixesOfEveryLengthFromNoneToAll) {
  EXPECT_TRUE(Trusting({"0.0.0.0/0"}).Contains(Address("203.0.113.9")));
  EXPECT_FALSE(Trusting({"0.0.0.0/0"}).Contains(Address("2001:db8::1")));
  EXPECT_TRUE(Trusting({"::/0"}).Contains(Address("2001:db8::1")));
  EXPECT_TRUE(Trusting({"203.0.113.9/32"}).Contains(Address("203.0.113.9")));
  EXPECT_FALSE(Trusting({"203.0.113.9/32"}).Contains(Address("203.0.113.8")));
  EXPECT_TRUE(Trusting({"203.0.113.8/31"}).Contains(Address("203.0.113.9")));
  EXPECT_TRUE(Trusting({"2001:db8::8/127"}).Contains(Address("2001:db8::9")));
  EXPECT_FALSE(Trusting({"2001:db8::8/127"}).Contains(Address("2001:db8::a")));
  EXPECT_FALSE(TrustedProxies().Contains(Address("127.0.0.1")));
  EXPECT_TRUE(TrustedProxies().Empty());
}

// unix is an entry of its own: it makes the set non-empty and sets TrustsUnixPeers without
// covering any IP address, and not even ::/0 sets it.
TEST(TrustedProxies, UnixTrustsThePeersOfTheUnixSocketAndNoAddress) {
  const TrustedProxies unixOnly = Trusting({"unix"});
  EXPECT_TRUE(unixOnly.TrustsUnixPeers());
  EXPECT_FALSE(unixOnly.Empty());
  for (const char* address : {"127.0.0.1", "::1", "0.0.0.0"})
    EXPECT_FALSE(unixOnly.Contains(Address(address))) << address;
  EXPECT_FALSE(Trusting({"127.0.0.1", "::/0"}).TrustsUnixPeers());
}

// Each text gets a fresh set, so one refusal cannot affect the next. The word unix is matched
// exactly, and a mapped-IPv4 prefix shorter than 96 bits is refused.
TEST(TrustedProxies, RefusesWhatIsNotAnAddressOrPrefix) {
  for (const char* text :
       {"", "localhost", "10.0.0.0/", "10.0.0.0/33", "10.0.0.0/-1", "10.0.0.0/8/8", "10.0.0.0/x",
        "10.0.0.0 /8", " 10.0.0.1", "1.2.3", "1.2.3.4.5", "256.1.1.1", "2001:db8::/129",
        "fe80::1%eth0", "[::1]", "::ffff:10.0.0.0/95", "UNIX", "unix:", "unix/8",
        // Bits past the prefix length: most likely a typing error.
        "10.1.0.0/8", "192.168.1.1/24", "2001:db8::1/32"}) {
    TrustedProxies trusted;
    EXPECT_THROW(trusted.Add(text), InvalidAddress) << text;
  }
}

// A mapped IPv4 address comes back as plain IPv4, and hex digits may be upper case. Leading zeros,
// a zone, brackets, trailing space and names give no result.
TEST(TrustedProxies, AddressesAreReadStrictlyAndMappedIpv4BecomesIpv4) {
  EXPECT_EQ(ParseIpAddress("::ffff:192.0.2.1"), Address("192.0.2.1"));
  EXPECT_EQ(ParseIpAddress("2001:DB8::1"), Address("2001:db8::1"));
  for (const char* text : {"", "1.2.3", "01.2.3.4", "1.2.3.4 ", "::1%lo", "example.com", "[::1]"})
    EXPECT_FALSE(ParseIpAddress(text).has_value()) << text;
}

}  // namespace
