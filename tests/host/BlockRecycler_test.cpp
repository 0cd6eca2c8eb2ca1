/*
 * Tests BlockRecycler, which rounds each size up to a power-of-two class, keeps freed blocks of
 * each class while the kept total stays within a byte cap, and hands a kept block out again for
 * any later allocation of that class. RecyclingAllocator uses the recycler of the calling thread,
 * so memory freed on another thread serves that thread. Blocks are filled after each Allocate so
 * that a short block shows under AddressSanitizer.
 */
#include "host/base/BlockRecycler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/base/Limits.h"
#include "host/base/RecyclingAllocator.h"

namespace {

using host::BlockRecycler;
using host::kMaxRecycledBlockBytes;

// Blocks are written whole, so that a block smaller than asked shows (under AddressSanitizer).
void* Filled(void* block, std::size_t bytes) {
  std::memset(block, 0x5a, bytes);
  return block;
}

TEST(BlockRecycler, KeepsFreedBlocksOfTheirClassUpToItsCap) {
  const struct {
    const char* name;
    std::size_t cap;
    std::vector<std::size_t> freed;  // blocks of these sizes, all allocated, then freed in order
    std::size_t kept;
  } cases[] = {
      {"a small block, as its class", 1024, {24}, 32},
      {"sizes round up to a power of two", 1024, {1, 16, 17, 100}, 16 + 16 + 32 + 128},
      {"a block beyond the cap goes", 100, {64, 64}, 64},
      {"smaller ones still fit", 100, {64, 64, 32}, 96},
      {"the largest recycled block", 1 << 20, {kMaxRecycledBlockBytes}, kMaxRecycledBlockBytes},
      {"a larger block goes to the heap", 1 << 20, {kMaxRecycledBlockBytes + 1, 16}, 16},
      {"no room keeps nothing", 0, {16, 1}, 0},
  };
  for (const auto& c : cases) {
    BlockRecycler recycler(c.cap);
    std::vector<void*> blocks;
    for (const std::size_t bytes : c.freed) blocks.push_back(Filled(recycler.Allocate(bytes), bytes));
    // Frees each block with the size it was allocated with.
    for (std::size_t i = 0; i < blocks.size(); ++i) recycler.Free(blocks[i], c.freed[i]);
    EXPECT_EQ(recycler.KeptBytes(), c.kept) << c.name;
    EXPECT_LE(recycler.KeptBytes(), c.cap) << c.name;
  }
}

TEST(BlockRecycler, HandsAFreedBlockOutAgainForAnySizeOfItsClass) {
  BlockRecycler recycler(1024);
  void* const block = Filled(recycler.Allocate(40), 40);
  recycler.Free(block, 40);
  // The block allocated for 40 is in the 64 class, so a request for 64 gets it back, and it is no
  // longer counted as kept.
  EXPECT_EQ(Filled(recycler.Allocate(64), 64), block);
  EXPECT_EQ(recycler.KeptBytes(), 0u);
  recycler.Free(block, 64);
  // The next class up is another block; the kept one waits for its own class.
  void* const larger = Filled(recycler.Allocate(65), 65);
  EXPECT_NE(larger, block);
  EXPECT_EQ(recycler.KeptBytes(), 64u);
  EXPECT_EQ(recycler.Allocate(33), block);
  recycler.Free(larger, 65);
  recycler.Free(block, 33);
}

TEST(BlockRecycler, MemoryFreedOnAnotherThreadServesThatThread) {
  char* block = nullptr;
  // Allocated by a thread that then ends, its recycler with it.
  std::thread([&] { block = static_cast<char*>(Filled(host::RecyclingAllocator<char>().allocate(100), 100)); }).join();
  std::size_t keptByFreeing = 0;
  char* again = nullptr;
  std::thread([&] {
    const BlockRecycler& mine = *BlockRecycler::OfThisThread();
    // The thread may already hold kept bytes, so only the difference is counted.
    const std::size_t before = mine.KeptBytes();
    host::RecyclingAllocator<char>().deallocate(block, 100);
    keptByFreeing = mine.KeptBytes() - before;
    again = static_cast<char*>(Filled(host::RecyclingAllocator<char>().allocate(128), 128));
    host::RecyclingAllocator<char>().deallocate(again, 128);
  }).join();
  // The block freed here enters this thread's recycler as a 128-byte block, and the next 128-byte
  // allocation on the same thread gets the same address.
  EXPECT_EQ(keptByFreeing, 128u);
  EXPECT_EQ(again, block);
}

// The vector's buffer and strings are allocated on one thread, then moved and destroyed on
// another, so they are freed into a different thread's recycler.
TEST(BlockRecycler, ContainersMayEndOnAnotherThread) {
  std::vector<host::RecycledString, host::RecyclingAllocator<host::RecycledString>> texts;
  std::thread([&] {
    for (int i = 0; i < 100; ++i) texts.emplace_back(40 + i, static_cast<char>('a' + i % 26));
  }).join();
  std::thread([&] {
    auto moved = std::move(texts);
    ASSERT_EQ(moved.size(), 100u);
    EXPECT_EQ(moved[99], host::RecycledString(139, static_cast<char>('a' + 99 % 26)));
  }).join();
}

}  // namespace
