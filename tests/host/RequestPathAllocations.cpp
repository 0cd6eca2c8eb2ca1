// Heap allocations of the host's part of a signed verification request once a thread has served
// one: the request packet made from the parsed request, the module through WebModule (the
// exchange buffer, the reply decoded), and the response with its date written. Counted by this
// program's own malloc family (CountingMalloc.h), which sees the module's allocations too.
// Parsing is counted apart: Beast's parser makes a new message, with its fields, per request.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "HttpTestSupport.h"
#include "host/Limits.h"
#include "host/RequestHandler.h"
#include "host/WebModule.h"
#include "tests/module/LoadedModule.h"
#include "tests/support/CountingMalloc.h"

namespace {

using platform::packet::ReplyPacket;
using platform::packet::RequestPacket;
using test_support::AllocationsOf;

const std::string kToken = "AbcdefGhijk";
const std::string kEchostr = "4870912345678901234";

std::string SignedRequest() {
  const std::string ts = "1700000000", nonce = "123456789";
  return "GET /wxapi.php?signature=" + wxtest::Sign({nonce, ts, kToken}) + "&timestamp=" + ts +
         "&nonce=" + nonce + "&echostr=" + kEchostr +
         " HTTP/1.1\r\nHost: 127.0.0.1:8888\r\nUser-Agent: Mozilla/4.0\r\nAccept: */*\r\n\r\n";
}

struct HostRequestPath : ::testing::Test {
  wxtest::TemporaryFolder folder;
  std::unique_ptr<host::WebModule> module =
      host::WebModule::Load(wxtest::CopyModuleInto(folder.Path(), "[WX]\nToken=" + kToken + "\n"));
  const host::RequestHandler handler{[this](const RequestPacket& request, ReplyPacket& reply) {
    module->Execute(request, host::kReplyCapacityBytes, reply);
  }};
  const host::ParsedRequest request = host::testing::ParseRequest(SignedRequest());
  std::string out;

  HostRequestPath() { module->Initialize(); }
  void Serve(int times) {
    for (int i = 0; i < times; ++i) {
      out.clear();
      handler.Handle(request, host::ClientOrigin{"192.0.2.1", false}, true, out);
    }
  }
};

TEST_F(HostRequestPath, ASignedVerificationRequestAllocatesNothingAfterTheFirst) {
  Serve(3);
  EXPECT_EQ(AllocationsOf([&] { Serve(200); }), 0);
  const auto response = host::ReadResponse(out, false);
  EXPECT_EQ(response.result_int(), 200u);
  EXPECT_EQ(response.body(), kEchostr);
}

// The count sees the host's allocations: the parser's, and a thread's first request, which makes
// what the thread keeps for later ones.
TEST_F(HostRequestPath, TheCountSeesTheHostsAllocations) {
  EXPECT_GT(AllocationsOf([&] { host::testing::ParseRequest(SignedRequest()); }), 0);
  long first = 0;
  std::thread([&] { first = AllocationsOf([&] { Serve(1); }); }).join();
  EXPECT_GT(first, 0);
}

}  // namespace
