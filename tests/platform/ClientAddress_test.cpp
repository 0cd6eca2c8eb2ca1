#include "platform/ClientAddress.h"

#include <gtest/gtest.h>

namespace {

TEST(ClientQuotaKey, IPv4ByAddressIPv6ByItsSlash64) {
  struct Case {
    std::string address;
    std::string key;
  };
  const Case cases[] = {
      {"192.0.2.1", "192.0.2.1"},
      {"255.255.255.255", "255.255.255.255"},
      {"::ffff:192.0.2.1", "192.0.2.1"},  // IPv4-mapped: the same client as 192.0.2.1
      {"::ffff:c000:201", "192.0.2.1"},
      {"2001:db8::1", "2001:0db8:0000:0000::/64"},
      {"2001:db8:0:0:ffff:ffff:ffff:ffff", "2001:0db8:0000:0000::/64"},  // same /64
      {"2001:DB8:0:1::1", "2001:0db8:0000:0001::/64"},
      {"fe80::1%eth0", "fe80:0000:0000:0000::/64"},
      {"::1", "0000:0000:0000:0000::/64"},
      {"::", "0000:0000:0000:0000::/64"},
      {"1:2:3:4:5:6:7::", "0001:0002:0003:0004::/64"},
      {"1:2:3:4:5:6:1.2.3.4", "0001:0002:0003:0004::/64"},
      // Not addresses: the text itself, bounded.
      {"", ""},
      {"localhost", "localhost"},
      {"256.0.0.1", "256.0.0.1"},
      {"1.2.3", "1.2.3"},
      {"1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7:8:9"},
      {"1::2::3", "1::2::3"},
      {":1::", ":1::"},
      {"1:2:3:4:5:6:7:", "1:2:3:4:5:6:7:"},
      {"12345::", "12345::"},
      {std::string(100, 'x'), std::string(64, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ClientQuotaKey(c.address), c.key) << c.address;
}

}  // namespace
