#include "platform/PerThread.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/Dispatcher.h"

// Windows threads keep nothing between requests (PerThread.h).
#ifndef _WIN32
namespace {

namespace perthread = platform::perthread;

// The workspaces of these tests go with the last of them; whatever a test leaves is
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

TEST_F(PerThread, AfterReleaseAllEverythingStartsAfresh) {
  ASSERT_NE(perthread::Workspace(), nullptr);
  perthread::ReleaseAll();
  platform::TRequestWorkspace* fresh = perthread::Workspace();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->params.Count(), 0);
  EXPECT_EQ(fresh->reply.Code(), 200);
}

}  // namespace
#endif
