/*
 * Tests the conversion of a parsed HTTP request, built from raw text by ParseRequest, into a
 * wxpacket RequestPacket. ToRequestPacket builds a fresh packet from the request and a client
 * address. FillRequestPacket rewrites an existing packet from a ClientOrigin, which also carries
 * the TLS flag. The packet keeps the raw path, the raw query and every header in arrival order,
 * and adds decoded lists: cookies from all Cookie headers, query fields, and form fields for
 * URL-encoded POST bodies.
 */
#include "host/bridge/RequestConversion.h"

#include <gtest/gtest.h>

#include "HttpTestSupport.h"
#include "tests/support/PacketCodec.h"

namespace {

using host::ToRequestPacket;
using host::testing::ParseRequest;
using wxpacket::Pair;

TEST(RequestConversion, CarriesEveryFieldOfAGet) {
  // The path keeps its percent escapes, while query fields decode '+' to a space and %XX escapes.
  // A malformed escape such as %zz stays as literal text.
  const auto packet = ToRequestPacket(
      ParseRequest("GET /dir/wx%20api.php?signature=ab&echostr=x+y%21&bad=%zz HTTP/1.1\r\n"
                   "Host: example.test\r\n"
                   "accept-language: zh-CN\r\n"
                   "Cookie: s=1; t = 2\r\n"
                   "X-Mixed-CASE: v\r\n"
                   "Cookie: u=3\r\n"
                   "\r\n"),
      "192.0.2.7");
  EXPECT_EQ(packet.method, "GET");
  EXPECT_EQ(packet.path, "/dir/wx%20api.php");
  EXPECT_EQ(packet.query, "signature=ab&echostr=x+y%21&bad=%zz");
  EXPECT_EQ(packet.protocol, "HTTP/1.1");
  EXPECT_EQ(packet.remoteAddress, "192.0.2.7");
  EXPECT_FALSE(packet.tls);
  // Headers keep their original case and their duplicates, so both Cookie lines appear here.
  EXPECT_EQ(packet.headers, (std::vector<Pair>{{"Host", "example.test"},
                                               {"accept-language", "zh-CN"},
                                               {"Cookie", "s=1; t = 2"},
                                               {"X-Mixed-CASE", "v"},
                                               {"Cookie", "u=3"}}));
  // Cookies from both Cookie headers are merged in order and split on ';'. Spaces around the name
  // and value are trimmed, so "t = 2" becomes t and 2.
  EXPECT_EQ(packet.cookies, (std::vector<Pair>{{"s", "1"}, {"t", "2"}, {"u", "3"}}));
  EXPECT_EQ(packet.queryFields,
            (std::vector<Pair>{{"signature", "ab"}, {"echostr", "x y!"}, {"bad", "%zz"}}));
  EXPECT_TRUE(packet.formFields.empty());
  EXPECT_TRUE(packet.files.empty());
  EXPECT_EQ(packet.body, "");
}

TEST(RequestConversion, FillingAPacketAgainLeavesNothingOfTheLastRequest) {
  const auto large = ParseRequest(
      "POST /first/path/that/is/long?alpha=1&beta=%E4%BD%A0&gamma=3 HTTP/1.1\r\n"
      "Host: first.example.test\r\nCookie: a=1; b=2; c=3\r\nX-Extra: value\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 11\r\n\r\nf=1&g=2&h=3");
  const auto small = ParseRequest("GET /s?q HTTP/1.0\r\nCookie: z=9\r\n\r\n");
  wxpacket::RequestPacket packet;
  host::FillRequestPacket(large, host::ClientOrigin{"2001:db8::1234:5678", true}, packet);
  // ToRequestPacket has no TLS input and gives tls false, so the expected packet is marked as TLS
  // by hand.
  auto expected = ToRequestPacket(large, "2001:db8::1234:5678");
  expected.tls = true;
  EXPECT_EQ(packet, expected);
  // The second fill reuses the packet that held the larger request. Equality with a fresh
  // conversion, and the single query field, cookie and empty form list, show that the lists are
  // replaced rather than appended to.
  host::FillRequestPacket(small, host::ClientOrigin{"192.0.2.7", false}, packet);
  EXPECT_EQ(packet, ToRequestPacket(small, "192.0.2.7"));
  // A query item without '=' gives a field with an empty value.
  EXPECT_EQ(packet.queryFields, (std::vector<Pair>{{"q", ""}}));
  EXPECT_EQ(packet.cookies, (std::vector<Pair>{{"z", "9"}}));
  EXPECT_TRUE(packet.formFields.empty());
}

// Form fields are decoded only for POST whose media type, before any ';' parameters, ignoring case
// and surrounding spaces, is exactly application/x-www-form-urlencoded. A longer type name,
// multipart, PUT and PATCH are not decoded.
TEST(RequestConversion, FormFieldsOnlyForUrlEncodedPost) {
  const struct {
    const char* method;
    const char* contentType;
    bool decoded;
  } cases[] = {
      {"POST", "application/x-www-form-urlencoded", true},
      {"POST", "application/x-www-form-urlencoded; charset=UTF-8", true},
      {"POST", "Application/X-WWW-Form-Urlencoded", true},
      {"POST", " application/x-www-form-urlencoded ;charset=utf-8", true},
      {"POST", "text/plain", false},
      {"POST", "multipart/form-data; boundary=x", false},
      {"POST", "application/x-www-form-urlencoded-not", false},
      {"PUT", "application/x-www-form-urlencoded", false},
      {"PATCH", "application/x-www-form-urlencoded", false},
  };
  for (const auto& c : cases) {
    // The body as written is 14 bytes; the '&' added on the next line makes it match
    // Content-Length 15.
    const std::string raw = std::string(c.method) + " /f HTTP/1.1\r\nHost: h\r\nContent-Type: " +
                            c.contentType + "\r\nContent-Length: 15\r\n\r\na=1+2&b=%C3%A9";
    const auto packet = ToRequestPacket(ParseRequest(raw + "&"), "::1");
    // The body stays raw in every case. The trailing '&' produces no empty third field in the
    // decoded list.
    EXPECT_EQ(packet.body, "a=1+2&b=%C3%A9&") << c.method << " " << c.contentType;
    if (c.decoded)
      EXPECT_EQ(packet.formFields, (std::vector<Pair>{{"a", "1 2"}, {"b", "\xC3\xA9"}})) << c.contentType;
    else
      EXPECT_TRUE(packet.formFields.empty()) << c.method << " " << c.contentType;
  }
}

// With no Content-Type at all, a POST body is carried but not decoded.
TEST(RequestConversion, PostWithoutContentTypeHasNoFormFields) {
  const auto packet =
      ToRequestPacket(ParseRequest("POST /f HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\na=1"), "");
  EXPECT_TRUE(packet.formFields.empty());
  EXPECT_EQ(packet.body, "a=1");
}

TEST(RequestConversion, ChunkedBodyArrivesWhole) {
  // The chunks of 3 and 4 bytes are joined into one body with the framing removed, and the form
  // fields are decoded from that joined body.
  const auto packet = ToRequestPacket(
      ParseRequest("POST /f HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n"
                   "Content-Type: application/x-www-form-urlencoded\r\n\r\n"
                   "3\r\na=1\r\n4\r\n&b=2\r\n0\r\n\r\n"),
      "");
  EXPECT_EQ(packet.body, "a=1&b=2");
  EXPECT_EQ(packet.formFields, (std::vector<Pair>{{"a", "1"}, {"b", "2"}}));
}

// The target splits at the first '?' only, so later '?' characters stay in the query. In absolute
// form the scheme is matched ignoring case, the authority is dropped, and the path defaults to
// "/". The "*" target is kept as the path.
TEST(RequestConversion, ProtocolAndTargetForms) {
  const struct {
    const char* requestLine;
    const char* path;
    const char* query;
    const char* protocol;
  } cases[] = {
      {"GET / HTTP/1.1", "/", "", "HTTP/1.1"},
      {"GET /a? HTTP/1.0", "/a", "", "HTTP/1.0"},
      {"GET /a?b?c HTTP/1.1", "/a", "b?c", "HTTP/1.1"},
      {"GET http://example.test/p/q?x=1 HTTP/1.1", "/p/q", "x=1", "HTTP/1.1"},
      {"GET HTTP://example.test HTTP/1.1", "/", "", "HTTP/1.1"},
      {"GET http://example.test?x=1 HTTP/1.1", "/", "x=1", "HTTP/1.1"},
      // The scheme in mixed case, alone: its comparison must not read past the target.
      {"GET htTp:// HTTP/1.1", "/", "", "HTTP/1.1"},
      {"GET HtTpS://example.test/a HTTP/1.1", "/a", "", "HTTP/1.1"},
      {"OPTIONS * HTTP/1.1", "*", "", "HTTP/1.1"},
  };
  for (const auto& c : cases) {
    const auto packet =
        ToRequestPacket(ParseRequest(std::string(c.requestLine) + "\r\nHost: h\r\n\r\n"), "");
    EXPECT_EQ(packet.path, c.path) << c.requestLine;
    EXPECT_EQ(packet.query, c.query) << c.requestLine;
    EXPECT_EQ(packet.protocol, c.protocol) << c.requestLine;
  }
}

// Headers claiming a forwarded protocol do not set tls. They are still carried, so three headers
// remain with Host.
TEST(RequestConversion, ForwardedProtocolIsNotTrusted) {
  const auto packet = ToRequestPacket(
      ParseRequest("GET / HTTP/1.1\r\nHost: h\r\nX-Forwarded-Proto: https\r\nForwarded: proto=https\r\n\r\n"),
      "");
  EXPECT_FALSE(packet.tls);
  EXPECT_EQ(packet.headers.size(), 3u);
}

TEST(RequestConversion, PacketRoundTripsThroughTheFormat) {
  const auto packet = ToRequestPacket(
      ParseRequest("POST /x?q=%E4%BD%A0 HTTP/1.1\r\nHost: h\r\nCookie: a=b\r\n"
                   "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\nk=v"),
      "10.0.0.1");
  // Encoding and then decoding must give an equal packet. This covers a percent-decoded query
  // value of several bytes, cookies, and form fields.
  EXPECT_EQ(wxpacket::DecodeRequest(wxpacket::Encode(packet)), packet);
}

}  // namespace
