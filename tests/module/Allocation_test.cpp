// Heap allocations of a signed verification request through IWHttpExecute, counted by this
// program's own malloc family: the module calls malloc through the C library's dynamic symbol,
// which this executable's definition takes over (as it does for libstdc++'s operator new, which
// calls malloc), so every allocation of the module, of the C++ library and of ICU is seen.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "LoadedModule.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void Count() {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) {
  Count();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  Count();
  return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
  Count();
  return __libc_realloc(block, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  Count();
  void* block = __libc_memalign(alignment, size);
  if (!block) return ENOMEM;
  *out = block;
  return 0;
}
void free(void* block) { __libc_free(block); }
}

namespace {

using platform::packet::Pair;
using wxtest::LoadedModule;

const std::string kToken = "AbcdefGhijk";

// Allocations made while `work` runs, on this thread or any other.
template <class Work>
long AllocationsOf(Work&& work) {
  allocations.store(0);
  counting.store(true);
  work();
  counting.store(false);
  return allocations.load();
}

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
