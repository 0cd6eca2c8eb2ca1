// Heap allocations of the host's part of a signed verification request once a thread has served
// one: the request read from its bytes (the parser, the message with its fields, the headers as
// they arrived), the request packet made from it, the module through WebModule (the exchange
// buffer, the reply decoded), and the response with its date written. Counted by this program's
// own malloc family (CountingMalloc.h), which sees the module's allocations too.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "HttpTestSupport.h"
#include "host/base/Limits.h"
#include "tests/host/ResponseReading.h"
#include "host/bridge/RequestHandler.h"
#include "host/bridge/WebModule.h"
#include "tests/module/LoadedModule.h"
#include "tests/support/CountingMalloc.h"

namespace {

using test_support::AllocationsOf;
using wxpacket::ReplyPacket;
using wxpacket::RequestView;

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
  const host::RequestHandler handler{[this](const RequestView& request, ReplyPacket& reply) {
    module->Execute(request, host::kReplyCapacityBytes, reply);
  }};
  const host::ParsedRequest request = host::testing::ParseRequest(SignedRequest());
  std::string out;

  HostRequestPath() { module->Initialize(); }
  void Serve(int times) {
    for (int i = 0; i < times; ++i) {
      out.clear();
      host::testing::Handle(handler, request, host::ClientOrigin{"192.0.2.1", false}, true, out);
    }
  }
  // As a connection does: each request read from its bytes with a parser of its own, and served.
  void ReadAndServe(const std::string& raw, int times) {
    for (int i = 0; i < times; ++i) {
      const host::ParsedRequest parsed = host::testing::ParseRequest(raw);
      out.clear();
      host::testing::Handle(handler, parsed, host::ClientOrigin{"192.0.2.1", false}, true, out);
    }
  }
};

// The module's part of a request after its first: the blocks of the session that ends with it (the
// session, its browser, the one the application's browser check puts in its place for this old
// user agent, and its data object), the same each time.
constexpr long kModuleSessionBlocks = 4;

TEST_F(HostRequestPath, ASignedVerificationRequestAllocatesOnlyTheModulesSessionAfterTheFirst) {
  Serve(3);
  const long one = AllocationsOf([&] { Serve(1); });
  EXPECT_LE(one, kModuleSessionBlocks);
  EXPECT_EQ(AllocationsOf([&] { Serve(200); }), 200 * one);
  const auto response = host::testing::ReadResponse(out, false);
  EXPECT_EQ(response.result_int(), 200u);
  EXPECT_EQ(response.body(), kEchostr);
}

// Reading a request takes its parser, fields and body from the heap (mimalloc in the release keeps
// freed blocks per thread); serving it adds nothing to that but the module's session.
TEST_F(HostRequestPath, ServingARequestAsReadAllocatesNothingBeyondReadingItAndTheSession) {
  const std::string raw = SignedRequest();
  ReadAndServe(raw, 3);
  const long reading = AllocationsOf([&] {
    for (int i = 0; i < 200; ++i) host::testing::ParseRequest(raw);
  });
  const long session = AllocationsOf([&] { Serve(1); });
  EXPECT_GT(reading, 0);
  EXPECT_LE(session, kModuleSessionBlocks);
  EXPECT_EQ(AllocationsOf([&] { ReadAndServe(raw, 200); }), reading + 200 * session);
  const auto response = host::testing::ReadResponse(out, false);
  EXPECT_EQ(response.result_int(), 200u);
  EXPECT_EQ(response.body(), kEchostr);
}

// Reading requests of other shapes: fields too long for a string's own buffer, names that repeat,
// many fields, bodies. Each request like another takes as many blocks as the one before: nothing
// grows or is kept from one request to the next.
TEST_F(HostRequestPath, ReadingARequestLikeOneBeforeAllocatesAsMuchAsIt) {
  std::string manyFields = "GET /many HTTP/1.1\r\nHost: example.test\r\n";
  for (int i = 0; i < 90; ++i)
    manyFields += "X-Field-" + std::to_string(i) + ": " + std::string(40, 'v') + "\r\n";
  manyFields += "\r\n";
  const struct {
    const char* name;
    std::string raw;
  } cases[] = {
      {"browser", "GET /index.html?lang=en HTTP/1.1\r\nHost: www.example.test\r\n"
                  "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36\r\n"
                  "Accept: text/html,application/xhtml+xml\r\nCookie: a=1\r\n"
                  "Accept-Language: en-GB,en;q=0.9\r\nCookie: WXSESSION=0123456789abcdef\r\n\r\n"},
      {"form body", "POST /wxapi.php HTTP/1.1\r\nHost: h\r\n"
                    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 27\r\n\r\n"
                    "name=value&other=more+words"},
      {"chunked body with trailer", "POST /upload HTTP/1.1\r\nHost: h\r\n"
                                    "Transfer-Encoding: chunked\r\n\r\n"
                                    "1a\r\nabcdefghijklmnopqrstuvwxyz\r\n5\r\n01234\r\n"
                                    "0\r\nX-Checksum: 0123456789abcdef0123\r\n\r\n"},
      {"many fields", manyFields},
  };
  for (const auto& c : cases) {
    host::testing::ParseRequest(c.raw);
    const long one = AllocationsOf([&] { host::testing::ParseRequest(c.raw); });
    EXPECT_EQ(AllocationsOf([&] {
                for (int i = 0; i < 50; ++i) host::testing::ParseRequest(c.raw);
              }),
              50 * one)
        << c.name;
  }
}

// The count sees the host's allocations: those of a thread's first request, read and served, which
// makes what the thread keeps for later ones (its request packet and reply).
TEST_F(HostRequestPath, TheCountSeesTheHostsAllocations) {
  const std::string raw = SignedRequest();
  long reading = 0;
  long serving = 0;
  std::thread([&] {
    reading = AllocationsOf([&] { host::testing::ParseRequest(raw); });
    serving = AllocationsOf([&] { Serve(1); });
  }).join();
  EXPECT_GT(reading, 0);
  EXPECT_GT(serving, 0);
}

}  // namespace
