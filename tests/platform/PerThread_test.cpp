#include "platform/PerThread.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/Dispatcher.h"

// Windows threads keep nothing between requests (PerThread.h).
#ifndef _WIN32
namespace {

namespace perthread = platform::perthread;

// The spares and workspaces of these tests go with the last of them; whatever a test leaves is
// given back when the program ends.
struct PerThread : ::testing::Test {
  ~PerThread() override { perthread::ReleaseAll(); }
};

TEST_F(PerThread, AThreadKeepsItsWorkspaceAndOthersHaveTheirOwn) {
  platform::TRequestWorkspace* mine = perthread::Workspace();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(perthread::Workspace(), mine);
  platform::TRequestWorkspace* other = nullptr;
  std::thread([&] { other = perthread::Workspace(); }).join();
  EXPECT_NE(other, nullptr);
  EXPECT_NE(other, mine);
}

TEST_F(PerThread, AGivenBackBlockServesTheNextRequestForItsSize) {
  (void)perthread::Workspace();  // spares are kept by threads that serve requests
  void* block = perthread::Allocate(48);
  perthread::Deallocate(block, 48);
  void* larger = perthread::Allocate(64);
  EXPECT_NE(larger, block) << "a block is handed out only for its own size";
  EXPECT_EQ(perthread::Allocate(48), block);
  perthread::Deallocate(block, 48);
  perthread::Deallocate(larger, 64);
}

TEST_F(PerThread, BlocksMayBeGivenBackByAnotherThread) {
  (void)perthread::Workspace();
  void* block = perthread::Allocate(32);
  void* blockOfOther = nullptr;
  std::thread([&] {
    (void)perthread::Workspace();
    blockOfOther = perthread::Allocate(32);
    perthread::Deallocate(block, 32);  // kept by this thread until it ends
    EXPECT_EQ(perthread::Allocate(32), block);
    perthread::Deallocate(block, 32);
  }).join();
  perthread::Deallocate(blockOfOther, 32);
  EXPECT_EQ(perthread::Allocate(32), blockOfOther);
  perthread::Deallocate(blockOfOther, 32);
}

TEST_F(PerThread, AfterReleaseAllEverythingStartsAfresh) {
  ASSERT_NE(perthread::Workspace(), nullptr);
  perthread::ReleaseAll();
  void* block = perthread::Allocate(24);  // no thread keeps anything now: from the heap
  perthread::Deallocate(block, 24);       // ... and back to it
  platform::TRequestWorkspace* fresh = perthread::Workspace();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->params.Count(), 0);
  EXPECT_EQ(fresh->reply.Code(), 200);
}

}  // namespace
#endif
