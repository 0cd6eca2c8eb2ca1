// Heap allocations of requests through IWHttpExecute, counted by this program's own malloc family
// (CountingMalloc.h), which sees every allocation of the module, of the C++ library and of ICU.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/CountingMalloc.h"
#include "LoadedModule.h"
#include "tests/support/PacketCodec.h"

namespace {

using wxpacket::Pair;
using wxtest::LoadedModule;

const std::string kToken = "AbcdefGhijk";
// A file as small as the messaging platform's domain check asks for.
const std::string kFileContent = "0123456789abcdef0123456789abcdef";

using test_support::AllocationsOf;

struct Requests : ::testing::Test {
  LoadedModule module{"[WX]\nToken=" + kToken + "\n"};
  std::vector<std::uint8_t> request;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(64 * 1024);

  Requests() {
    std::filesystem::create_directory(module.Folder() / "wwwroot");
    std::ofstream(module.Folder() / "wwwroot" / "MP_verify_abc.txt", std::ios::binary) << kFileContent;
  }
  void Use(const wxpacket::RequestPacket& packet) { request = wxpacket::Encode(packet); }
  void Run(int times) {
    for (int i = 0; i < times; ++i) {
      std::memcpy(buffer.data(), request.data(), request.size());
      ASSERT_EQ(module.ExecuteRaw(buffer, static_cast<std::uint32_t>(buffer.size())), 0);
    }
  }
  wxpacket::ReplyPacket Reply() const { return wxpacket::DecodeReply(buffer); }
};

wxpacket::RequestPacket SignedVerification() {
  const std::string ts = "1700000000", nonce = "123456789";
  return wxtest::MakeRequest("GET", "/wxapi.php",
                             {{"signature", wxtest::Sign({nonce, ts, kToken})}, {"timestamp", ts},
                              {"nonce", nonce}, {"echostr", "4870912345678901234"}},
                             {}, "Mozilla/4.0");
}

// The count sees what the module allocates: its first request makes what it keeps for later
// ones, and the main form is rendered into new objects each time.
TEST_F(Requests, TheCountSeesTheModulesAllocations) {
  Use(SignedVerification());
  EXPECT_GT(AllocationsOf([&] { Run(1); }), 0);
  Use(wxtest::MakeRequest("GET", "/"));
  EXPECT_GT(AllocationsOf([&] { Run(1); }), 0);
}

// After the first request, a request allocates only the objects of the session that ends with it:
// the session, the browser the platform classified (for this test's old user agent, replaced by
// the one the application's browser check gives it) and its data object. The same few blocks
// each time, nothing that grows with the requests served.
constexpr long kSessionBlocks = 4;

void ExpectOnlyTheSessionsBlocks(Requests& requests) {
  requests.Run(3);
  const long one = AllocationsOf([&] { requests.Run(1); });
  EXPECT_LE(one, kSessionBlocks);
  EXPECT_EQ(AllocationsOf([&] { requests.Run(100); }), 100 * one);
}

TEST_F(Requests, ASignedVerificationAllocatesOnlyItsSessionAfterTheFirst) {
  Use(SignedVerification());
  ExpectOnlyTheSessionsBlocks(*this);
  EXPECT_EQ(Reply().body, "4870912345678901234");
}

TEST_F(Requests, AFileOfTheDocumentFolderAllocatesOnlyItsSessionAfterTheFirst) {
  Use(wxtest::MakeRequest("GET", "/MP_verify_abc.txt"));
  ExpectOnlyTheSessionsBlocks(*this);
  const auto reply = Reply();
  ASSERT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.body, kFileContent);

  // Asked again with its tag: 304, allocating no more.
  std::string tag;
  for (const auto& h : reply.headers)
    if (h.name == "ETag") tag = h.value;
  auto conditional = wxtest::MakeRequest("GET", "/MP_verify_abc.txt");
  conditional.headers.push_back({"If-None-Match", tag});
  Use(conditional);
  ExpectOnlyTheSessionsBlocks(*this);
  EXPECT_EQ(Reply().status, 304u);
}

}  // namespace
