#include "platform/HttpReply.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using platform::THttpReply;
using wxpacket::Pair;
using wxpacket::ReplyPacket;

// What a reply holds before anything is written.
ReplyPacket Fresh() {
  ReplyPacket r;
  r.status = 200;
  r.contentType = platform::kDefaultContentType;
  r.headers = {{"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}};
  return r;
}

// Whatever a handler wrote, and however often the reply was used before, Reset leaves exactly
// what a fresh reply holds.
TEST(HttpReply, ResetLeavesWhatAFreshReplyHolds) {
  struct Case {
    const char* what;
    std::function<void(THttpReply&)> write;
  };
  const Case cases[] = {
      {"nothing", [](THttpReply&) {}},
      {"a body, a code, a type",
       [](THttpReply& r) {
         r.SetCode(404);
         r.SetContentType("text/plain");
         r.WriteBytes("gone");
       }},
      {"a header of its own", [](THttpReply& r) { r.SetHeader("X-Content-Type-Options", "nosniff"); }},
      {"the default headers changed",
       [](THttpReply& r) {
         r.SetHeader("Cache-Control", "max-age=60");
         r.SetHeader("Pragma", "x");
       }},
      {"the second default header changed", [](THttpReply& r) { r.SetHeader("Pragma", "x"); }},
      {"a default header removed, others added",
       [](THttpReply& r) {
         r.RemoveHeader("Pragma");
         r.SetHeader("ETag", "\"1-2\"");
         r.SetHeader("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT");
       }},
      {"both default headers removed",
       [](THttpReply& r) {
         r.RemoveHeader("Cache-Control");
         r.RemoveHeader("Pragma");
         r.RemoveHeader("Absent");
       }},
      {"a file read into the body", [](THttpReply& r) { r.BodyBuffer().assign(100, 'x'); }},
      {"cookies", [](THttpReply& r) {
         r.AddCookie("a", "1", "Path=/");
         r.AddCookie("b", "", "Max-Age=0");
       }},
      {"released", [](THttpReply& r) { r.Release(); }},
  };
  THttpReply reply;
  EXPECT_EQ(reply.Packet(), Fresh());
  // Every case after every other, so that each starts from what any case left.
  for (const auto& before : cases)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(before.what) + ", then " + c.what);
      before.write(reply);
      reply.Reset();
      c.write(reply);
      reply.Reset();
      EXPECT_EQ(reply.Packet(), Fresh());
      reply.SetHeader("X-After", "1");
      ReplyPacket expected = Fresh();
      expected.headers.push_back({"X-After", "1"});
      EXPECT_EQ(reply.Packet(), expected);
      reply.Reset();
    }
}

TEST(HttpReply, RemoveHeaderTakesOnlyThatOne) {
  THttpReply reply;
  reply.SetHeader("ETag", "\"1\"");
  reply.SetHeader("Allow", "GET");
  reply.RemoveHeader("Pragma");
  reply.RemoveHeader("ETag");
  reply.RemoveHeader("Not-There");
  EXPECT_EQ(reply.Packet().headers, (std::vector<Pair>{{"Cache-Control", "no-cache"}, {"Allow", "GET"}}));
}

}  // namespace
