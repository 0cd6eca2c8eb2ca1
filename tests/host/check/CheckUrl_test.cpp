/*
 * Checks ParseCheckUrl and HostHeader against a table of addresses a client might be given. Each
 * accepted text must split into a lower-cased scheme and host, a port taken from the scheme when
 * none is written, a request target with the fragment dropped, and the Host header a client would
 * send. A second table holds texts that must be refused. Each refusal must throw InvalidCheckUrl
 * with a message that contains a given phrase.
 */
#include "host/check/CheckUrl.h"

#include <gtest/gtest.h>

namespace {

using host::CheckUrl;
using host::InvalidCheckUrl;
using host::ParseCheckUrl;

// One expected parse. Port 0 with portGiven false is what the ftp row expects for a scheme that
// has no default port.
struct UrlCase {
  const char* text;
  const char* scheme;
  const char* host;
  bool ipv6;
  unsigned port;
  bool portGiven;
  const char* target;
  const char* hostHeader;
};

// The Host header carries the port only when it differs from the scheme's default. ":443" on https
// is given but still left out, while ":8888" is kept. IPv6 hosts get their brackets back. The host
// is lower-cased but the target keeps its case. No path becomes "/", and a bare query becomes
// "/?a=b".
TEST(CheckUrl, TakesApartTheAddressAsAClientSendsIt) {
  const UrlCase cases[] = {
      {"https://your.host/wxapi.php", "https", "your.host", false, 443, false, "/wxapi.php", "your.host"},
      {"http://your.host/wxapi.php", "http", "your.host", false, 80, false, "/wxapi.php", "your.host"},
      {"HTTPS://Your.Host:443/a/WxApi.php", "https", "your.host", false, 443, true, "/a/WxApi.php", "your.host"},
      {"http://127.0.0.1:8888/wxapi.php?x=1#top", "http", "127.0.0.1", false, 8888, true, "/wxapi.php?x=1", "127.0.0.1:8888"},
      {"https://[::1]:8443/wxapi.php", "https", "::1", true, 8443, true, "/wxapi.php", "[::1]:8443"},
      {"https://[2001:db8::5]/", "https", "2001:db8::5", true, 443, false, "/", "[2001:db8::5]"},
      {"http://your.host", "http", "your.host", false, 80, false, "/", "your.host"},
      {"http://your.host?a=b", "http", "your.host", false, 80, false, "/?a=b", "your.host"},
      {"ftp://your.host/x", "ftp", "your.host", false, 0, false, "/x", "your.host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const CheckUrl url = ParseCheckUrl(c.text);
    // text keeps the input exactly, including upper case and the fragment.
    EXPECT_EQ(url.text, c.text);
    EXPECT_EQ(url.scheme, c.scheme);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.hostIsIpv6, c.ipv6);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.portGiven, c.portGiven);
    EXPECT_EQ(url.target, c.target);
    EXPECT_EQ(host::HostHeader(url), c.hostHeader);
  }
}

// Each reason is matched with find, so the parser's wording may say more but must keep these
// phrases.
TEST(CheckUrl, RefusesWhatIsNoAbsoluteAddress) {
  const std::pair<const char*, const char*> cases[] = {
      {"your.host/wxapi.php", "absolute URL"},
      {"://your.host/", "absolute URL"},
      {"ht tp://your.host/", "space"},
      {"https://your.host/wx api.php", "space"},
      {"https://your.host/\x01", "control"},
      {"https:///wxapi.php", "no host"},
      {"https://:443/wxapi.php", "no host"},
      {"https://user:pw@your.host/", "user name"},
      {"https://your.host:0/", "port"},
      {"https://your.host:65536/", "port"},
      {"https://your.host:/", "port"},
      {"https://your.host:44x/", "port"},
      {"https://[::1/", "']'"},
      {"https://[::1]x/", "after the IPv6"},
      {"https://a]b/", "bracket"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text);
    try {
      ParseCheckUrl(text);
      // Reached only when nothing was thrown. Any other exception type escapes the catch and fails
      // the test as well.
      ADD_FAILURE() << "accepted";
    } catch (const InvalidCheckUrl& error) {
      EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
    }
  }
}

}  // namespace
