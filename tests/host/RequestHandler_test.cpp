/*
 * Tests RequestHandler, which wraps a PacketExecutor callback. For each request it fills a packet
 * with the client's origin, hands the executor a RequestView of it and a ReplyPacket to fill, then
 * appends the converted response to the output buffer. testing::Handle drives one request and
 * returns its ResponseSummary. Every failure, whether a thrown value of any type or a reply that
 * cannot be converted, becomes a plain 500 that carries none of the thrown text or the reply's
 * headers.
 */
#include "host/bridge/RequestHandler.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "HttpTestSupport.h"
#include "host/bridge/ModuleErrors.h"
#include "host/bridge/RequestConversion.h"
#include "tests/host/ResponseReading.h"
#include "tests/support/PacketCodec.h"

namespace {

using host::ClientOrigin;
using host::RequestHandler;
using host::testing::ParseRequest;
using wxpacket::ReplyPacket;
using wxpacket::RequestPacket;
using wxpacket::RequestView;
namespace http = host::http;

// A minimal GET, used where the request's content does not matter.
const char* const kRequest = "GET /wxapi.php?echostr=hi HTTP/1.1\r\nHost: h\r\n\r\n";

TEST(RequestHandler, HandsThePacketWithTheClientToTheModuleAndAnswersItsReply) {
  RequestPacket seen;
  const RequestHandler handler([&seen](const RequestView& request, ReplyPacket& reply) {
    // The view lives only during the call, so it is turned into a RequestPacket here and checked
    // after the handler returns.
    seen = wxpacket::PacketOf(request);
    // The reply is reset first; the response below shows that a reply left at its default status
    // answers 200.
    reply = ReplyPacket();
    reply.contentType = "text/plain";
    reply.body = "hi";
  });
  std::string out;
  const auto summary = host::testing::Handle(handler, ParseRequest(kRequest),
                                             ClientOrigin{"203.0.113.9", true}, true, out);
  EXPECT_EQ(seen.path, "/wxapi.php");
  EXPECT_EQ(seen.remoteAddress, "203.0.113.9");
  EXPECT_TRUE(seen.tls);
  const auto response = host::testing::ReadResponse(out, false);
  EXPECT_EQ(response.result_int(), 200u);
  EXPECT_EQ(response.body(), "hi");
  EXPECT_TRUE(response.keep_alive());
  // The handler adds the Date from the clock, so only its presence can be checked.
  EXPECT_FALSE(response[http::field::date].empty());
  EXPECT_EQ(response[http::field::server], "wxhost");
  EXPECT_EQ(summary.status, 200u);
  EXPECT_EQ(summary.bodyBytes, 2u);
}

TEST(RequestHandler, EachRequestGetsAPacketOfItsOwn) {
  // The packet's memory is reused from one request to the next: nothing of the first may remain.
  std::vector<RequestPacket> seen;
  const RequestHandler handler([&seen](const RequestView& request, ReplyPacket& reply) {
    seen.push_back(wxpacket::PacketOf(request));
    reply = ReplyPacket{};
  });
  std::string out;
  host::testing::Handle(handler,
                        ParseRequest("POST /a?x=1&y=2 HTTP/1.1\r\nHost: h\r\nCookie: c=1\r\n"
                                     "Content-Type: application/x-www-form-urlencoded\r\n"
                                     "Content-Length: 3\r\n\r\nf=1"),
                        ClientOrigin{"192.0.2.1", true}, true, out);
  const auto second = ParseRequest(kRequest);
  host::testing::Handle(handler, second, ClientOrigin{"192.0.2.2", false}, true, out);
  ASSERT_EQ(seen.size(), 2u);
  // Equality with a fresh conversion shows that the first request's query fields, cookie, form
  // field and TLS flag are all gone.
  EXPECT_EQ(seen[1], host::ToRequestPacket(second, "192.0.2.2"));
}

TEST(RequestHandler, EveryFailureIsAGeneric500WithoutItsMessage) {
  // The failures are the module's error type, a packet error, a standard exception, a thrown int,
  // and a reply whose header value the conversion refuses.
  const std::vector<host::PacketExecutor> failures = {
      [](const RequestView&, ReplyPacket&) { throw host::ModuleRequestError("secret-1"); },
      [](const RequestView&, ReplyPacket&) { throw wxpacket::PacketError("secret-2"); },
      [](const RequestView&, ReplyPacket&) { throw std::runtime_error("secret-3"); },
      [](const RequestView&, ReplyPacket&) { throw 42; },
      [](const RequestView&, ReplyPacket& reply) {
        reply = ReplyPacket();
        reply.headers = {{"X-Bad", "secret-4\r\nX-Injected: 1"}};
      },
  };
  for (const auto& failure : failures) {
    const RequestHandler handler(failure);
    std::string out;
    const auto summary =
        host::testing::Handle(handler, ParseRequest(kRequest), ClientOrigin{"h", false}, true, out);
    const auto response = host::testing::ReadResponse(out, false);
    EXPECT_EQ(response.result_int(), 500u);
    EXPECT_EQ(response.body(), "Internal Server Error\n");
    EXPECT_TRUE(response[http::field::set_cookie].empty());
    // A failed request still keeps the connection open as asked; only that one answer becomes a
    // 500.
    EXPECT_TRUE(response.keep_alive());
    EXPECT_EQ(summary.status, 500u);
    // Neither a thrown message nor the refused header may reach the client in any form.
    EXPECT_EQ(out.find("secret"), std::string::npos);
    EXPECT_EQ(out.find("X-Injected"), std::string::npos);
  }
}

}  // namespace
