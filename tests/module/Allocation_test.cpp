// Heap allocations of a signed verification request through IWHttpExecute, counted by this
// program's own malloc family (CountingMalloc.h), which sees every allocation of the module, of
// the C++ library and of ICU.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/CountingMalloc.h"
#include "LoadedModule.h"
#include "tests/support/PacketCodec.h"

namespace {

using platform::packet::Pair;
using wxtest::LoadedModule;

const std::string kToken = "AbcdefGhijk";

using test_support::AllocationsOf;

struct SignedRequests : ::testing::Test {
  LoadedModule module{"[WX]\nToken=" + kToken + "\n"};
  std::vector<std::uint8_t> request;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(64 * 1024);

  SignedRequests() {
    const std::string ts = "1700000000", nonce = "123456789";
    request = platform::packet::Encode(wxtest::MakeRequest(
        "GET", "/wxapi.php",
        {{"signature", wxtest::Sign({nonce, ts, kToken})}, {"timestamp", ts}, {"nonce", nonce},
         {"echostr", "4870912345678901234"}},
        {}, "Mozilla/4.0"));
  }
  void Run(int times) {
    for (int i = 0; i < times; ++i) {
      std::memcpy(buffer.data(), request.data(), request.size());
      ASSERT_EQ(module.ExecuteRaw(buffer, static_cast<std::uint32_t>(buffer.size())), 0);
    }
  }
};

// The count sees what the module allocates: its first request makes what it keeps for later
// ones, and the main form is rendered into new objects each time.
TEST_F(SignedRequests, TheCountSeesTheModulesAllocations) {
  EXPECT_GT(AllocationsOf([&] { Run(1); }), 0);
  const auto page = platform::packet::Encode(wxtest::MakeRequest("GET", "/"));
  EXPECT_GT(AllocationsOf([&] {
              std::memcpy(buffer.data(), page.data(), page.size());
              module.ExecuteRaw(buffer, static_cast<std::uint32_t>(buffer.size()));
            }),
            0);
}

TEST_F(SignedRequests, AllocateNothingAfterTheFirst) {
  Run(3);
  EXPECT_EQ(AllocationsOf([&] { Run(100); }), 0);
  const auto reply = platform::packet::DecodeReply(buffer);
  EXPECT_EQ(reply.body, "4870912345678901234");
}

}  // namespace
