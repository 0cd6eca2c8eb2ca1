/*
 * Checks how the server finds the client address and scheme of a request behind proxies.
 * ResolveClientOrigin takes whether the peer is a trusted proxy, the peer's text, the header lines
 * and the trusted set, and returns an address and a TLS flag. ParseForwardedAddress turns one list
 * entry into an address or nothing. The cases fix the rules: headers count only from a trusted
 * peer, and X-Forwarded-For is read from the right past trusted hops. X-Real-IP or the peer stand
 * in when an entry is malformed.
 */
#include "host/http/ForwardedClient.h"

#include <gtest/gtest.h>

#include "wxpacket/Packet.h"

#include <string>
#include <vector>

namespace {

using host::ParseForwardedAddress;
using host::ResolveClientOrigin;
using host::TrustedProxies;
using wxpacket::Pair;

host::HeaderFields FieldsOf(const std::vector<Pair>& pairs) {
  host::HeaderFields fields;
  // Copies each name and value into the HeaderFields the resolver reads, keeping their order and
  // the names' spelling.
  for (const auto& [name, value] : pairs) fields.push_back({name, value});
  return fields;
}

// The client behind `peer`, as the server resolves it for a request with these header lines.
host::ClientOrigin OriginBehind(const char* peer, const std::vector<Pair>& headers, const TrustedProxies& trusted) {
  // The peer's trust is worked out here from the same set and passed to the resolver apart from
  // the set itself.
  return ResolveClientOrigin(trusted.Contains(boost::asio::ip::make_address(peer)), peer, FieldsOf(headers), trusted);
}

// Each prefix is either one address or an address with a prefix length.
TrustedProxies Trusting(const std::vector<std::string>& prefixes) {
  TrustedProxies trusted;
  for (const auto& prefix : prefixes) trusted.Add(prefix);
  return trusted;
}

TEST(ForwardedClient, ClientAndSchemeFromTheHeadersOfTrustedProxiesOnly) {
  const TrustedProxies trusted = Trusting({"127.0.0.1", "10.0.0.0/8", "2001:db8:1::/48"});
  const struct {
    const char* name;
    const char* peer;
    std::vector<Pair> headers;
    const char* address;
    bool tls;
  } cases[] = {
      {"untrusted peer: headers ignored", "192.0.2.50",
       {{"X-Forwarded-For", "203.0.113.7"}, {"X-Real-IP", "203.0.113.8"},
        {"X-Forwarded-Proto", "https"}},
       "192.0.2.50", false},
      {"trusted peer, one entry", "127.0.0.1",
       {{"X-Forwarded-For", "203.0.113.7"}, {"X-Forwarded-Proto", "https"}}, "203.0.113.7", true},
      {"no forwarding headers", "127.0.0.1", {{"Host", "x"}}, "127.0.0.1", false},
      {"chain through inner proxies", "127.0.0.1",
       {{"X-Forwarded-For", "203.0.113.7, 10.1.2.3,10.0.0.9"}}, "203.0.113.7", false},
      {"spoofed entries left of the real client", "127.0.0.1",
       {{"X-Forwarded-For", "1.1.1.1, 127.0.0.1, 198.51.100.4, 10.0.0.9"}}, "198.51.100.4", false},
      {"several header lines are one list", "127.0.0.1",
       {{"X-Forwarded-For", "198.51.100.4"}, {"Host", "x"}, {"x-forwarded-for", "10.0.0.9"}},
       "198.51.100.4", false},
      {"every entry trusted: the left-most", "127.0.0.1",
       {{"X-Forwarded-For", "10.0.0.1, 10.0.0.2"}}, "10.0.0.1", false},
      {"empty elements skipped", "127.0.0.1", {{"X-Forwarded-For", " , 203.0.113.7,, "}},
       "203.0.113.7", false},
      {"ports and brackets", "127.0.0.1", {{"X-Forwarded-For", "203.0.113.7:5123"}}, "203.0.113.7",
       false},
      {"IPv6 in brackets with a port", "127.0.0.1",
       {{"X-Forwarded-For", "[2001:DB8:2::7]:443"}}, "2001:db8:2::7", false},
      {"IPv6 peer and chain", "2001:db8:1::5",
       {{"X-Forwarded-For", "2001:db8:2::7, 2001:db8:1::9"}}, "2001:db8:2::7", false},
      {"mapped IPv4 entry", "127.0.0.1", {{"X-Forwarded-For", "::ffff:203.0.113.7"}}, "203.0.113.7",
       false},
      {"malformed right-most entry: X-Real-IP", "127.0.0.1",
       {{"X-Forwarded-For", "unknown"}, {"X-Real-IP", "203.0.113.8"}}, "203.0.113.8", false},
      {"malformed right-most entry, no X-Real-IP: the peer", "127.0.0.1",
       {{"X-Forwarded-For", "203.0.113.7, _hidden"}}, "127.0.0.1", false},
      {"malformed entry behind a trusted one: the trusted one", "127.0.0.1",
       {{"X-Forwarded-For", "203.0.113.7, garbage, 10.0.0.9"}, {"X-Real-IP", "203.0.113.8"}},
       "10.0.0.9", false},
      {"X-Real-IP alone", "127.0.0.1", {{"X-Real-IP", " 203.0.113.8 "}}, "203.0.113.8", false},
      {"the last X-Real-IP", "127.0.0.1", {{"X-Real-IP", "203.0.113.1"}, {"X-Real-IP", "203.0.113.2"}},
       "203.0.113.2", false},
      {"malformed X-Real-IP: the peer", "127.0.0.1", {{"X-Real-IP", "203.0.113"}}, "127.0.0.1", false},
      {"X-Forwarded-For wins over X-Real-IP", "127.0.0.1",
       {{"X-Real-IP", "203.0.113.8"}, {"X-Forwarded-For", "203.0.113.7"}}, "203.0.113.7", false},
      {"scheme in any case", "127.0.0.1", {{"X-Forwarded-Proto", " HTTPS "}}, "127.0.0.1", true},
      {"the last scheme counts", "127.0.0.1", {{"X-Forwarded-Proto", "https, http"}}, "127.0.0.1",
       false},
      {"the last scheme of the last line", "127.0.0.1",
       {{"X-Forwarded-Proto", "http"}, {"X-Forwarded-Proto", "http, https"}}, "127.0.0.1", true},
      {"other schemes are not TLS", "127.0.0.1", {{"X-Forwarded-Proto", "httpss"}}, "127.0.0.1",
       false},
  };
  for (const auto& c : cases) {
    const auto origin = OriginBehind(c.peer, c.headers, trusted);
    EXPECT_EQ(origin.address, c.address) << c.name;
    EXPECT_EQ(origin.tls, c.tls) << c.name;
  }
}

// An empty set trusts no peer, so even loopback's forwarding headers are ignored.
TEST(ForwardedClient, WithoutTrustedProxiesThePeerIsTheClient) {
  const std::vector<Pair> headers = {{"X-Forwarded-For", "203.0.113.7"}, {"X-Forwarded-Proto", "https"}};
  const auto origin = OriginBehind("127.0.0.1", headers, TrustedProxies());
  EXPECT_EQ(origin.address, "127.0.0.1");
  EXPECT_FALSE(origin.tls);
}

TEST(ForwardedClient, EntriesThatAreNotAddresses) {
  // The rejected entries cover empty text, names, a three-part IPv4 address, a missing,
  // non-numeric or too large port, unclosed or trailing brackets, IPv4 in brackets, and a space
  // inside an entry.
  for (const char* entry : {"", "unknown", "_hidden", "203.0.113.7:", "203.0.113.7:x", "203.0.113.7:123456",
                            "[2001:db8::1", "[2001:db8::1]x", "[203.0.113.7]", "2001:db8::1:443x",
                            "203.0.113", "example.com", "203.0.113.7 , 1"})
    EXPECT_FALSE(ParseForwardedAddress(entry).has_value()) << entry;
  // A bracketed IPv4-mapped address with a port comes back as the plain IPv4 address.
  EXPECT_EQ(ParseForwardedAddress("[::ffff:203.0.113.7]:80"), boost::asio::ip::make_address("203.0.113.7"));
}

}  // namespace
