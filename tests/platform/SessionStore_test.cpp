/*
 * Exercises the session store's lifetimes, bounds and eviction order on a clock passed into every
 * call, so time is simulated rather than waited for. A session seen once lives for
 * newSessionTimeout; a later Find switches it to sessionTimeout counted from its last access. When
 * one client's quota is full, Insert gives way with that client's oldest one-request session, else
 * its least recently used one. When the whole store is full, its oldest one-request session goes,
 * and Insert refuses if every session is established. Sessions of an empty client name count only
 * toward the whole bound.
 */
#include "platform/SessionStore.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace std::chrono_literals;
using platform::TIWApplication;
using platform::TSessionLimits;
using platform::TSessionStore;

// Each session gets a fresh id from the store's own generator.
std::shared_ptr<TIWApplication> NewSession() {
  return std::make_shared<TIWApplication>(TSessionStore::NewSessionId(),
                                          std::make_unique<platform::TOther>());
}

// One client, well within its quota: these cases are about the bound of the whole store.
constexpr std::string_view kClient = "192.0.2.1";

struct Fixture : ::testing::Test {
  // Every time in a test is an offset from this one instant.
  TSessionStore::Clock::time_point t0 = TSessionStore::Clock::now();
};

TEST_F(Fixture, NewSessionExpiresAMinuteAfterItsOnlyRequest) {
  TSessionStore store({.maxSessions = 10, .newSessionTimeout = 1min, .sessionTimeout = 10min});
  auto session = NewSession();
  const std::string id = session->AppID();
  std::weak_ptr<TIWApplication> watch = session;
  // The insert counts as the session's first and only request.
  ASSERT_TRUE(store.Insert(std::move(session), kClient, t0));
  // Reclaimed by the sweep that any other request triggers, not only by a lookup of it.
  store.Sweep(t0 + 59s);
  EXPECT_EQ(store.Count(), 1u);
  // Expiry is inclusive at the bound: at 59 s the session stays, at exactly 60 s it is gone.
  store.Sweep(t0 + 60s);
  EXPECT_EQ(store.Count(), 0u);
  // The session was moved into the store, so the store held its last owner.
  EXPECT_TRUE(watch.expired()) << "the session and its data object are destroyed";
  EXPECT_EQ(store.Find(id, t0 + 61s), nullptr);
}

TEST_F(Fixture, SecondRequestSwitchesToTheSessionTimeoutFromLastAccess) {
  TSessionStore store({.maxSessions = 10, .newSessionTimeout = 1min, .sessionTimeout = 10min});
  auto session = NewSession();
  const std::string id = session->AppID();
  ASSERT_TRUE(store.Insert(session, kClient, t0));
  // This lookup is the second request; from t0 + 30s the 10-minute timeout runs.
  ASSERT_EQ(store.Find(id, t0 + 30s), session);
  // 9 min 59 s after the last access it is still alive, and this lookup resets the access time
  // again.
  EXPECT_EQ(store.Find(id, t0 + 30s + 9min + 59s), session) << "timeout counts from last access";
  EXPECT_EQ(store.Find(id, t0 + 30s + 9min + 59s + 9min + 59s), session);
  // The last access was at t0 + 20min 28s; ten minutes later the session has expired.
  EXPECT_EQ(store.Find(id, t0 + 30s + 9min + 59s + 9min + 59s + 10min), nullptr);
}

TEST_F(Fixture, FullStoreGivesWayWithItsOldestOneRequestSession) {
  TSessionStore store({.maxSessions = 3, .newSessionTimeout = 1min, .sessionTimeout = 10min});
  auto established = NewSession(), older = NewSession(), newer = NewSession();
  ASSERT_TRUE(store.Insert(established, kClient, t0));
  ASSERT_TRUE(store.Insert(older, kClient, t0 + 1s));
  ASSERT_TRUE(store.Insert(newer, kClient, t0 + 2s));
  // The second request makes this one established, although it is the oldest inserted.
  ASSERT_TRUE(store.Find(established->AppID(), t0 + 3s));
  // The store is at 3; `older`, inserted at t0 + 1s and seen once, goes before `newer` at t0 + 2s.
  ASSERT_TRUE(store.Insert(NewSession(), kClient, t0 + 4s));
  EXPECT_EQ(store.Count(), 3u);
  EXPECT_EQ(store.Find(older->AppID(), t0 + 5s), nullptr) << "the oldest one-request session went";
  EXPECT_NE(store.Find(newer->AppID(), t0 + 5s), nullptr);
  EXPECT_NE(store.Find(established->AppID(), t0 + 5s), nullptr);
}

TEST_F(Fixture, FullStoreOfEstablishedSessionsRefuses) {
  TSessionStore store({.maxSessions = 2, .newSessionTimeout = 1min, .sessionTimeout = 10min});
  for (int i = 0; i < 2; ++i) {
    auto s = NewSession();
    ASSERT_TRUE(store.Insert(s, kClient, t0));
    ASSERT_TRUE(store.Find(s->AppID(), t0));
  }
  EXPECT_FALSE(store.Insert(NewSession(), kClient, t0 + 1s));
  // At t0 + 10min both sessions, last used at t0, have expired, so they no longer block the
  // insert.
  EXPECT_TRUE(store.Insert(NewSession(), kClient, t0 + 10min)) << "room again once they expired";
}

TEST_F(Fixture, AClientAtItsQuotaGivesWayWithItsOwnLeastRecentlyUsedSession) {
  TSessionStore store({.maxSessions = 100, .maxSessionsPerClient = 3});
  const std::string_view a = "192.0.2.1", b = "198.51.100.7";
  auto a1 = NewSession(), a2 = NewSession(), a3 = NewSession(), b1 = NewSession();
  ASSERT_TRUE(store.Insert(b1, b, t0));
  ASSERT_TRUE(store.Insert(a1, a, t0 + 1s));
  ASSERT_TRUE(store.Insert(a2, a, t0 + 2s));
  ASSERT_TRUE(store.Insert(a3, a, t0 + 3s));
  ASSERT_TRUE(store.Find(a1->AppID(), t0 + 4s));  // a1 is in use

  // The client's sessions that have seen one request go first, oldest first; b1, older than
  // all of them and seen once, is another client's.
  auto a4 = NewSession();
  // The client's one-request sessions are a2 (t0 + 2s) and a3 (t0 + 3s); a2 is older and goes,
  // while b1 is not considered.
  ASSERT_TRUE(store.Insert(a4, a, t0 + 5s));
  EXPECT_EQ(store.CountOf(a), 3u);
  EXPECT_EQ(store.Find(a2->AppID(), t0 + 6s), nullptr);
  EXPECT_NE(store.Find(b1->AppID(), t0 + 6s), nullptr);

  // Once all of its sessions are in use, the one it used least recently.
  ASSERT_TRUE(store.Find(a3->AppID(), t0 + 7s));
  ASSERT_TRUE(store.Find(a4->AppID(), t0 + 8s));
  // Last accesses are now a3 at 7 s, a4 at 8 s and a1 at 9 s.
  ASSERT_TRUE(store.Find(a1->AppID(), t0 + 9s));  // a3 is now the least recently used
  // A client at its quota is never refused: a3 goes even though every session of it is in use.
  ASSERT_TRUE(store.Insert(NewSession(), a, t0 + 10s));
  EXPECT_EQ(store.Find(a3->AppID(), t0 + 11s), nullptr);
  EXPECT_NE(store.Find(a1->AppID(), t0 + 11s), nullptr);
  EXPECT_NE(store.Find(a4->AppID(), t0 + 11s), nullptr);
  EXPECT_EQ(store.CountOf(a), 3u);
  EXPECT_EQ(store.CountOf(b), 1u);
  // Three sessions of a plus b1.
  EXPECT_EQ(store.Count(), 4u);
}

TEST_F(Fixture, AClientThatFillsItsQuotaLeavesRoomForOthers) {
  // Without the quota, the flood below fills the store with sessions in use and the second
  // client is refused.
  TSessionStore store({.maxSessions = 8, .maxSessionsPerClient = 4});
  auto other = NewSession();
  ASSERT_TRUE(store.Insert(other, "2001:db8:1::5", t0));
  ASSERT_TRUE(store.Find(other->AppID(), t0));
  for (int i = 0; i < 1000; ++i) {
    auto s = NewSession();
    ASSERT_TRUE(store.Insert(s, "203.0.113.9", t0 + 1s));
    ASSERT_TRUE(store.Find(s->AppID(), t0 + 1s));  // each one in use
  }
  // The quota keeps the flooding client at 4, so the store never holds more than 5 of its 8.
  EXPECT_EQ(store.CountOf("203.0.113.9"), 4u);
  EXPECT_NE(store.Find(other->AppID(), t0 + 2s), nullptr) << "another client's session stays";
  // 1 + 4 + 3 is exactly maxSessions, so all three inserts fit.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(store.Insert(NewSession(), "198.51.100.7", t0 + 2s));
}

TEST_F(Fixture, TheWholeStoreStaysBoundedWhateverTheClients) {
  TSessionStore store({.maxSessions = 4, .maxSessionsPerClient = 2});
  for (const std::string_view client : {"192.0.2.1", "192.0.2.2"})
    for (int i = 0; i < 2; ++i) {
      auto s = NewSession();
      ASSERT_TRUE(store.Insert(s, client, t0));
      ASSERT_TRUE(store.Find(s->AppID(), t0));
    }
  // The new client has nothing of its own to give up and every session in the store is
  // established.
  EXPECT_FALSE(store.Insert(NewSession(), "192.0.2.3", t0 + 1s)) << "full of sessions in use";
  EXPECT_EQ(store.CountOf("192.0.2.3"), 0u);
  EXPECT_EQ(store.Count(), 4u);
}

TEST_F(Fixture, AQuotaOfOneReplacesTheClientsOnlySession) {
  TSessionStore store({.maxSessions = 2, .maxSessionsPerClient = 1});
  auto first = NewSession(), second = NewSession(), third = NewSession();
  ASSERT_TRUE(store.Insert(first, "192.0.2.1", t0));
  // With a quota of one, each insert by the client replaces its previous session.
  ASSERT_TRUE(store.Insert(second, "192.0.2.1", t0 + 1s));
  EXPECT_EQ(store.Find(first->AppID(), t0 + 2s), nullptr);
  ASSERT_NE(store.Find(second->AppID(), t0 + 2s), nullptr);
  // `second` was established by the lookup at t0 + 2s and is still replaced.
  ASSERT_TRUE(store.Insert(third, "192.0.2.1", t0 + 3s));  // gives way with the one in use
  EXPECT_EQ(store.Find(second->AppID(), t0 + 4s), nullptr);
  EXPECT_EQ(store.CountOf("192.0.2.1"), 1u);
  // The whole store full: its oldest one-request session, the last of its client, gives way.
  ASSERT_TRUE(store.Insert(NewSession(), "192.0.2.2", t0 + 5s));
  // The store is full: `third` (seen once, at t0 + 3s) is older than the session of .2 (t0 + 5s),
  // so it goes.
  ASSERT_TRUE(store.Insert(NewSession(), "192.0.2.3", t0 + 6s));
  EXPECT_EQ(store.CountOf("192.0.2.1"), 0u);
  EXPECT_EQ(store.Count(), 2u);
}

TEST_F(Fixture, SessionsOfNoNamedClientCountOnlyAgainstTheWholeStore) {
  TSessionStore store({.maxSessions = 10, .maxSessionsPerClient = 2});
  // The quota of 2 does not apply to an empty client name, so all five are accepted.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(store.Insert(NewSession(), "", t0));
  EXPECT_EQ(store.Count(), 5u);
}

TEST_F(Fixture, RemoveAndClearDestroySessions) {
  // Default limits, which leave room for both sessions.
  TSessionStore store({});
  auto a = NewSession(), b = NewSession();
  std::weak_ptr<TIWApplication> wa = a, wb = b;
  store.Insert(std::move(a), kClient, t0);
  store.Insert(std::move(b), kClient, t0);
  // The temporary from lock() is released at the end of this statement, after which the store's
  // copy was the last one.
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
    // 32 lowercase hex digits carry 128 bits.
    ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    ids.insert(id);
  }
  // The set keeps one entry per id, so its size shows that no id repeated.
  EXPECT_EQ(ids.size(), 1000u);
}

}  // namespace
