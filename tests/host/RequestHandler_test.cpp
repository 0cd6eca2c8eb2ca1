#include "host/RequestHandler.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "HttpTestSupport.h"
#include "host/ModuleErrors.h"

namespace {

using host::RequestHandler;
using host::testing::ParseRequest;
using platform::packet::ReplyPacket;
using platform::packet::RequestPacket;
namespace http = host::http;

const char* const kRequest = "GET /wxapi.php?echostr=hi HTTP/1.1\r\nHost: h\r\n\r\n";

TEST(RequestHandler, HandsThePacketToTheModuleAndAnswersItsReply) {
  RequestPacket seen;
  const RequestHandler handler([&seen](const RequestPacket& request) {
    seen = request;
    ReplyPacket reply;
    reply.contentType = "text/plain";
    reply.body = "hi";
    return reply;
  });
  const auto response = handler.Handle(ParseRequest(kRequest), "203.0.113.9", true);
  EXPECT_EQ(seen.path, "/wxapi.php");
  EXPECT_EQ(seen.remoteAddress, "203.0.113.9");
  EXPECT_EQ(response.result_int(), 200u);
  EXPECT_EQ(response.body(), "hi");
  EXPECT_TRUE(response.keep_alive());
  EXPECT_FALSE(response[http::field::date].empty());
  EXPECT_EQ(response[http::field::server], "wxhost");
}

TEST(RequestHandler, EveryFailureIsAGeneric500WithoutItsMessage) {
  const std::vector<std::function<ReplyPacket(const RequestPacket&)>> failures = {
      [](const RequestPacket&) -> ReplyPacket { throw host::ModuleRequestError("secret-1"); },
      [](const RequestPacket&) -> ReplyPacket { throw platform::packet::PacketError("secret-2"); },
      [](const RequestPacket&) -> ReplyPacket { throw std::runtime_error("secret-3"); },
      [](const RequestPacket&) -> ReplyPacket { throw 42; },
      [](const RequestPacket&) {
        ReplyPacket reply;
        reply.headers = {{"X-Bad", "secret-4\r\nX-Injected: 1"}};
        return reply;
      },
  };
  for (const auto& failure : failures) {
    const RequestHandler handler(failure);
    const auto response = handler.Handle(ParseRequest(kRequest), "h", true);
    EXPECT_EQ(response.result_int(), 500u);
    EXPECT_EQ(response.body(), "Internal Server Error\n");
    EXPECT_TRUE(response[http::field::set_cookie].empty());
    EXPECT_TRUE(response.keep_alive());
    std::ostringstream text;
    text << response;
    EXPECT_EQ(text.str().find("secret"), std::string::npos);
    EXPECT_EQ(text.str().find("X-Injected"), std::string::npos);
  }
}

}  // namespace
