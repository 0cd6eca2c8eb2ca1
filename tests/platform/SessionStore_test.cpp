#include "platform/SessionStore.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace std::chrono_literals;
using platform::TIWApplication;
using platform::TSessionLimits;
using platform::TSessionStore;

std::shared_ptr<TIWApplication> NewSession() {
  return std::make_shared<TIWApplication>(TSessionStore::NewSessionId(),
                                          std::make_unique<platform::TOther>());
}

struct Fixture : ::testing::Test {
  TSessionStore::Clock::time_point t0 = TSessionStore::Clock::now();
};

TEST_F(Fixture, NewSessionExpiresAMinuteAfterItsOnlyRequest) {
  TSessionStore store({.maxSessions = 10, .newSessionTimeout = 1min, .sessionTimeout = 10min});
  auto session = NewSession();
  const std::string id = session->AppID();
  std::weak_ptr<TIWApplication> watch = session;
  ASSERT_TRUE(store.Insert(std::move(session), t0));
  // Reclaimed by the sweep that any other request triggers, not only by a lookup of it.
  store.Sweep(t0 + 59s);
  EXPECT_EQ(store.Count(), 1u);
  store.Sweep(t0 + 60s);
  EXPECT_EQ(store.Count(), 0u);
  EXPECT_TRUE(watch.expired()) << "the session and its data object are destroyed";
  EXPECT_EQ(store.Find(id, t0 + 61s), nullptr);
}

TEST_F(Fixture, SecondRequestSwitchesToTheSessionTimeoutFromLastAccess) {
  TSessionStore store({.maxSessions = 10, .newSessionTimeout = 1min, .sessionTimeout = 10min});
  auto session = NewSession();
  const std::string id = session->AppID();
  ASSERT_TRUE(store.Insert(session, t0));
  ASSERT_EQ(store.Find(id, t0 + 30s), session);
  EXPECT_EQ(store.Find(id, t0 + 30s + 9min + 59s), session) << "timeout counts from last access";
  EXPECT_EQ(store.Find(id, t0 + 30s + 9min + 59s + 9min + 59s), session);
  EXPECT_EQ(store.Find(id, t0 + 30s + 9min + 59s + 9min + 59s + 10min), nullptr);
}

TEST_F(Fixture, FullStoreGivesWayWithItsOldestOneRequestSession) {
  TSessionStore store({.maxSessions = 3, .newSessionTimeout = 1min, .sessionTimeout = 10min});
  auto established = NewSession(), older = NewSession(), newer = NewSession();
  ASSERT_TRUE(store.Insert(established, t0));
  ASSERT_TRUE(store.Insert(older, t0 + 1s));
  ASSERT_TRUE(store.Insert(newer, t0 + 2s));
  ASSERT_TRUE(store.Find(established->AppID(), t0 + 3s));
  ASSERT_TRUE(store.Insert(NewSession(), t0 + 4s));
  EXPECT_EQ(store.Count(), 3u);
  EXPECT_EQ(store.Find(older->AppID(), t0 + 5s), nullptr) << "the oldest one-request session went";
  EXPECT_NE(store.Find(newer->AppID(), t0 + 5s), nullptr);
  EXPECT_NE(store.Find(established->AppID(), t0 + 5s), nullptr);
}

TEST_F(Fixture, FullStoreOfEstablishedSessionsRefuses) {
  TSessionStore store({.maxSessions = 2, .newSessionTimeout = 1min, .sessionTimeout = 10min});
  for (int i = 0; i < 2; ++i) {
    auto s = NewSession();
    ASSERT_TRUE(store.Insert(s, t0));
    ASSERT_TRUE(store.Find(s->AppID(), t0));
  }
  EXPECT_FALSE(store.Insert(NewSession(), t0 + 1s));
  EXPECT_TRUE(store.Insert(NewSession(), t0 + 10min)) << "room again once they expired";
}

TEST_F(Fixture, RemoveAndClearDestroySessions) {
  TSessionStore store({});
  auto a = NewSession(), b = NewSession();
  std::weak_ptr<TIWApplication> wa = a, wb = b;
  store.Insert(std::move(a), t0);
  store.Insert(std::move(b), t0);
  store.Remove(wa.lock()->AppID());
  EXPECT_TRUE(wa.expired());
  store.Clear();
  EXPECT_TRUE(wb.expired());
}

TEST(SessionIds, AreDistinct128BitHex) {
  std::set<std::string> ids;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = TSessionStore::NewSessionId();
    ASSERT_EQ(id.size(), 32u);
    ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 1000u);
}

}  // namespace
