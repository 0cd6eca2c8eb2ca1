/*
 * Tests the conversion of a module's ReplyPacket into HTTP/1.x response bytes. AppendResponse
 * serializes a reply onto the end of an existing buffer and returns a ResponseSummary of status,
 * body bytes and keep-alive. ToResponse builds the response object so its fields can be inspected,
 * and AppendHostResponse writes the host's own short answers. Each test starts from SampleReply,
 * changes one part, then checks the raw bytes or the message that ReadResponse parses back. A
 * refused reply must throw UnusableReply and leave the buffer exactly as it was, so answers
 * already gathered in it survive.
 */
#include "host/bridge/ReplyConversion.h"
#include "tests/host/ResponseReading.h"

#include <gtest/gtest.h>

#include <boost/beast/http/write.hpp>
#include <sstream>
#include <vector>

namespace {

using host::AppendHostResponse;
using host::AppendResponse;
using host::HttpResponse;
using host::ResponseFraming;
using host::ResponseSummary;
using host::UnusableReply;
using host::testing::ReadResponse;
using host::testing::ToResponse;
using wxpacket::ReplyPacket;
namespace http = host::http;

// Takes the response by value and writes it through Beast's stream operator, giving the full wire
// text of status line, headers and body for substring checks.
std::string Serialize(HttpResponse response) {
  std::ostringstream out;
  out << response;
  return out.str();
}

// The two cookies cover both attribute cases: an empty value with attributes, and a value with an
// empty attribute string. The expected bytes show that the empty string adds no "; " suffix.
ReplyPacket SampleReply() {
  ReplyPacket reply;
  reply.status = 200;
  reply.contentType = "text/html; charset=UTF-8";
  reply.headers = {{"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}};
  reply.cookies = {{"IW_SessionID_", "", "Max-Age=0; Path=/"}, {"plain", "v", ""}};
  reply.body = "echo";
  return reply;
}

// Passed to AppendResponse so the Date header is fixed and the output can be compared byte for
// byte. ToResponse takes no date, so tests that use it do not check Date.
constexpr std::string_view kDate = "Tue, 10 Oct 2000 13:55:36 GMT";

TEST(ReplyConversion, CarriesStatusHeadersCookiesAndBodyAfterWhatIsGathered) {
  std::string out = "earlier answer";
  // The fields of ResponseFraming{11, true, false} are HTTP version 11, keep-alive wanted, and a
  // third flag that the HEAD test sets to drop the body. The bytes are appended after the existing
  // text, not written over it.
  const ResponseSummary summary = AppendResponse(out, SampleReply(), ResponseFraming{11, true, false}, kDate);
  // The order is fixed: status line, Content-Type, reply headers in their given order, one
  // Set-Cookie per cookie, then the host's Content-Length, Date and Server. No Connection header
  // is written because HTTP/1.1 with keep-alive needs none.
  EXPECT_EQ(out,
            "earlier answer"
            "HTTP/1.1 200 OK\r\n"
            "Content-Type: text/html; charset=UTF-8\r\n"
            "Cache-Control: no-cache\r\n"
            "Pragma: no-cache\r\n"
            "Set-Cookie: IW_SessionID_=; Max-Age=0; Path=/\r\n"
            "Set-Cookie: plain=v\r\n"
            "Content-Length: 4\r\n"
            "Date: Tue, 10 Oct 2000 13:55:36 GMT\r\n"
            "Server: wxhost\r\n"
            "\r\n"
            "echo");
  EXPECT_EQ(summary.status, 200u);
  EXPECT_EQ(summary.bodyBytes, 4u);
  EXPECT_TRUE(summary.keepAlive);
}

// A known code gets its standard reason phrase. 299 lies inside the accepted range but has no
// phrase, so Beast's "<unknown-status>" text is written, and the line still parses back to 299.
TEST(ReplyConversion, StatusLineOfEachVersionAndUnknownReasons) {
  const struct {
    unsigned version;
    std::uint32_t status;
    const char* statusLine;
  } cases[] = {{11, 404, "HTTP/1.1 404 Not Found\r\n"},
               {10, 200, "HTTP/1.0 200 OK\r\n"},
               {11, 299, "HTTP/1.1 299 <unknown-status>\r\n"}};
  for (const auto& c : cases) {
    ReplyPacket reply = SampleReply();
    reply.status = c.status;
    std::string out;
    AppendResponse(out, reply, ResponseFraming{c.version, true, false}, kDate);
    EXPECT_TRUE(out.starts_with(c.statusLine)) << out;
    EXPECT_EQ(ReadResponse(out, false).result_int(), c.status);
  }
}

// A Connection header appears only when the wanted behaviour differs from the version's default.
// HTTP/1.1 persists by default, so only "close" is written; HTTP/1.0 closes by default, so only
// "keep-alive" is written.
TEST(ReplyConversion, KeepAliveAsAskedForEachVersion) {
  const struct {
    unsigned version;
    bool keepAlive;
    const char* connection;  // nullptr: no Connection header
  } cases[] = {
      {11, true, nullptr}, {11, false, "close"}, {10, true, "keep-alive"}, {10, false, nullptr}};
  for (const auto& c : cases) {
    const HttpResponse response = ToResponse(SampleReply(), ResponseFraming{c.version, c.keepAlive, false});
    EXPECT_EQ(response.version(), c.version);
    EXPECT_EQ(response.keep_alive(), c.keepAlive);
    const auto connection = response[http::field::connection];
    if (c.connection)
      EXPECT_EQ(std::string(connection.data(), connection.size()), c.connection);
    else
      EXPECT_TRUE(connection.empty());
  }
}

TEST(ReplyConversion, HostOwnsTheFraming) {
  ReplyPacket reply = SampleReply();
  // Framing headers from the module are dropped so that they cannot contradict the real body. The
  // host writes its own Content-Length, 4 for "echo", and other headers pass through unchanged.
  reply.headers = {{"Content-Length", "999"}, {"Transfer-Encoding", "chunked"}, {"X-Kept", "1"}};
  const std::string text = Serialize(ToResponse(reply, ResponseFraming{}));
  EXPECT_EQ(text.find("999"), std::string::npos);
  EXPECT_EQ(text.find("chunked"), std::string::npos);
  EXPECT_NE(text.find("X-Kept: 1\r\n"), std::string::npos);
  EXPECT_NE(text.find("Content-Length: 4\r\n"), std::string::npos);

  // A Connection: close header in the reply overrides the keep-alive the framing asked for.
  reply.headers = {{"Connection", "close"}};
  EXPECT_FALSE(ToResponse(reply, ResponseFraming{11, true, false}).keep_alive());
}

TEST(ReplyConversion, HeadKeepsTheLengthAndDropsTheBody) {
  // For HEAD the Content-Length still reports the 4 bytes a GET would have received, while no body
  // is sent. The appended text therefore ends at the blank line, and bodyBytes counts 0.
  const HttpResponse response = ToResponse(SampleReply(), ResponseFraming{11, true, true});
  EXPECT_EQ(response.body(), "");
  EXPECT_EQ(response[http::field::content_length], "4");
  std::string out;
  const ResponseSummary summary = AppendResponse(out, SampleReply(), ResponseFraming{11, true, true}, kDate);
  EXPECT_TRUE(out.ends_with("\r\n\r\n"));
  EXPECT_EQ(summary.bodyBytes, 0u);
}

// 204 and 304 responses carry neither a body nor a Content-Length, even though SampleReply
// supplies "echo".
TEST(ReplyConversion, NoBodyFor204And304) {
  for (const std::uint32_t status : {204u, 304u}) {
    ReplyPacket reply = SampleReply();
    reply.status = status;
    const HttpResponse response = ToResponse(reply, ResponseFraming{});
    EXPECT_EQ(response.result_int(), status);
    EXPECT_EQ(response.body(), "");
    EXPECT_FALSE(response.has_content_length());
  }
}

TEST(ReplyConversion, RefusesWhatCannotBeSent) {
  std::vector<ReplyPacket> unusable;
  // Every status below 200, including the 1xx interim codes, and every status from 600 up is
  // refused.
  for (const std::uint32_t status : {0u, 99u, 100u, 199u, 600u, 1000u}) {
    unusable.push_back(SampleReply());
    unusable.back().status = status;
  }
  // Each value puts a line break or NUL into a header, or gives a name that is empty, holds a
  // space or holds a colon. Any of these would break the header block or start an extra header
  // line.
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"X-Split", "a\r\nX-Injected: 1"}, {"X-Nul", std::string("a\0b", 3)},
           {"Bad Name", "v"}, {"", "v"}, {"X:Colon", "v"}, {"X-Lf", "a\nb"}}) {
    unusable.push_back(SampleReply());
    unusable.back().headers = {{name, value}};
  }
  // The same line-break and cookie-name rules apply to Content-Type, to cookie values and
  // attributes, and to cookie names, where an empty name or a ';' is refused.
  unusable.push_back(SampleReply());
  unusable.back().contentType = "text/html\r\nX-Injected: 1";
  unusable.push_back(SampleReply());
  unusable.back().cookies = {{"a", "b\r\nX-Injected: 1", ""}};
  unusable.push_back(SampleReply());
  unusable.back().cookies = {{"a", "b", "Path=/\nX: 1"}};
  unusable.push_back(SampleReply());
  unusable.back().cookies = {{"", "b", ""}};
  unusable.push_back(SampleReply());
  unusable.back().cookies = {{"a;b", "c", ""}};
  for (const auto& reply : unusable) {
    std::string out = "earlier answer";
    EXPECT_THROW(AppendResponse(out, reply, ResponseFraming{}, kDate), UnusableReply);
    // The buffer is unchanged after the throw, so the conversion never leaves half a response
    // behind.
    EXPECT_EQ(out, "earlier answer");
  }
}

// Tabs and bytes above 0x7F are allowed in header values and are copied unchanged.
TEST(ReplyConversion, AcceptsTabsAndNonAsciiInValues) {
  ReplyPacket reply = SampleReply();
  reply.headers = {{"X-Tab", "a\tb"}, {"X-Utf8", "\xE4\xBD\xA0"}};
  const std::string text = Serialize(ToResponse(reply, ResponseFraming{}));
  EXPECT_NE(text.find("X-Tab: a\tb\r\n"), std::string::npos);
  EXPECT_NE(text.find("X-Utf8: \xE4\xBD\xA0\r\n"), std::string::npos);
}

TEST(ReplyConversion, HostAnswersAreShortPlainText) {
  std::string out;
  const ResponseSummary summary =
      AppendHostResponse(out, http::status::payload_too_large, ResponseFraming{11, false, false}, kDate);
  const HttpResponse response = ReadResponse(out, false);
  EXPECT_EQ(response.result_int(), 413u);
  EXPECT_EQ(response.body(), "Payload Too Large\n");
  EXPECT_EQ(response[http::field::content_type], "text/plain; charset=utf-8");
  EXPECT_EQ(response[http::field::date], kDate);
  EXPECT_EQ(response[http::field::server], "wxhost");
  EXPECT_FALSE(response.keep_alive());
  EXPECT_EQ(summary.status, 413u);
  EXPECT_EQ(summary.bodyBytes, response.body().size());
  EXPECT_FALSE(summary.keepAlive);
}

TEST(ReplyConversion, ReadingBackRefusesWhatIsNotOneResponse) {
  std::string out;
  AppendResponse(out, SampleReply(), ResponseFraming{}, kDate);
  // ReadResponse throws std::logic_error unless the bytes are exactly one complete response. The
  // cases are one byte short, one stray byte after it, and a status line cut off partway.
  for (const std::string& bytes : {out.substr(0, out.size() - 1), out + "x", std::string("HTTP/1.1 20")})
    EXPECT_THROW(ReadResponse(bytes, false), std::logic_error);
}

}  // namespace
