/*
 * Tests ParseAppUrl, which turns the app's address from settings into the host, port, target and
 * Host header the forwarding client uses. Refusals throw message::SettingsError with a reason
 * naming the fault. AppRequestBytes is also tested: it writes the single HTTP/1.1 POST that
 * carries a message to the app. Its exact bytes, header order included, are pinned, so any change
 * to the headers shows here.
 */
#include "host/forward/AppUrl.h"

#include <gtest/gtest.h>

#include "host/forward/AppRequest.h"
#include "host/message/MessageSettings.h"

namespace {

using namespace host::forward;

TEST(AppUrl, TakesTheUrlApartForTheClient) {
  struct Case {
    std::string_view text;
    bool https;
    std::string_view host;
    std::uint16_t port;
    std::string_view target;
    std::string_view hostHeader;
    std::string_view origin;
  };
  const Case cases[] = {
      {"http://127.0.0.1:9000/in?x=1", false, "127.0.0.1", 9000, "/in?x=1", "127.0.0.1:9000",
       "http://127.0.0.1:9000"},
      {"HTTP://app.internal/", false, "app.internal", 80, "/", "app.internal",
       "http://app.internal:80"},
      {"https://app.example", true, "app.example", 443, "/", "app.example",
       "https://app.example:443"},
      {"https://app.example:8443?q", true, "app.example", 8443, "/?q", "app.example:8443",
       "https://app.example:8443"},
      {"http://[::1]:8080/m", false, "::1", 8080, "/m", "[::1]:8080", "http://[::1]:8080"},
      {"http://[::1]/m", false, "::1", 80, "/m", "[::1]", "http://[::1]:80"},
  };
  for (const Case& c : cases) {
    const AppUrl url = ParseAppUrl(c.text);
    EXPECT_EQ(url.https, c.https) << c.text;
    EXPECT_EQ(url.host, c.host) << c.text;
    EXPECT_EQ(url.port, c.port) << c.text;
    EXPECT_EQ(url.target, c.target) << c.text;
    EXPECT_EQ(url.hostHeader, c.hostHeader) << c.text;
    EXPECT_EQ(url.Origin(), c.origin) << c.text;
  }
}

TEST(AppUrl, RefusesWhatCannotBeCalledAndSaysWhy) {
  struct Case {
    std::string_view text;
    std::string_view reason;
  };
  const Case cases[] = {
      {"ftp://app/", "must start with http:// or https://"},
      {"app:9000/in", "must start with http:// or https://"},
      {"http://user:pw@app/", "must not hold a user name"},
      {"http://app/#fragment", "must not hold a fragment"},
      {"http://app:0/", "port that is not a number from 1 to 65535"},
      {"http://app:65536/", "port that is not a number from 1 to 65535"},
      {"http://app:/", "port that is not a number from 1 to 65535"},
      {"http://app:8x/", "port that is not a number from 1 to 65535"},
      {"http:///in", "needs a host name"},
      {"http://ap_p/", "needs a host name"},
      {"http://app/a b", "holds a space or a control character"},
      {"http://app/\r\nHost: x", "holds a space or a control character"},
      {"http://[::1/", "IPv6 address without its ']'"},
      {"http://[1.2.3.4]/", "malformed IPv6 address"},
      {"http://[::1]x/", "text after the IPv6 address"},
  };
  for (const Case& c : cases) {
    try {
      ParseAppUrl(c.text);
      ADD_FAILURE() << "taken: " << c.text;
    } catch (const host::message::SettingsError& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
  }
}

TEST(AppRequest, IsOnePostWithTheMessageAndItsHeaders) {
  const AppUrl url = ParseAppUrl("http://127.0.0.1:9000/in?x=1");
  // Fields in order: content type, body, openid, mode. Content-Length 6 is the size of "<xml/>".
  AppRequest request{"application/xml; charset=utf-8", "<xml/>", "o6_bm-jr", "safe"};
  // Accept-Encoding identity asks for an uncompressed answer; JudgeAppAnswer fails any other
  // encoding. Connection close limits each connection to this one request.
  EXPECT_EQ(AppRequestBytes(url, request),
            "POST /in?x=1 HTTP/1.1\r\nHost: 127.0.0.1:9000\r\nUser-Agent: wxhost/" WXHOST_VERSION
            "\r\nContent-Type: application/xml; charset=utf-8\r\nContent-Length: 6\r\n"
            "X-WX-OpenID: o6_bm-jr\r\nX-WX-Mode: safe\r\nAccept-Encoding: identity\r\n"
            "Connection: close\r\n\r\n<xml/>");
  // What is not an openid's is not sent at all: it could forge a header.
  for (const std::string_view openId :
       {std::string_view(""), std::string_view("o6\r\nX-Injected: 1"), std::string_view("o6 bm"),
        std::string_view("o6:bm"), std::string_view("o6\0bm", 5)}) {
    // An empty openid, CR LF, a space, a colon or a NUL each drop the header entirely rather than
    // being escaped.
    request.openId = std::string(openId);
    EXPECT_EQ(AppRequestBytes(url, request).find("X-WX-OpenID"), std::string::npos) << openId;
  }
  // A 129-character openid is dropped as well.
  request.openId = std::string(129, 'o');
  EXPECT_EQ(AppRequestBytes(url, request).find("X-WX-OpenID"), std::string::npos);
}

}  // namespace
