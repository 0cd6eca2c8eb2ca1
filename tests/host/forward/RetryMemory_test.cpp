/*
 * Tests RetryMemory, which lets repeated deliveries of one message share a single MessageCall, and
 * the MessageCall that holds that call's state and answer. Join returns the call stored under a
 * key or builds one with the given factory, and started says which happened. Ended reports a
 * finished call, which takes it out of flight. MemoryBounds caps calls in flight, calls kept, how
 * long they are kept, and reply bytes kept. Forgetting goes oldest first.
 */
#include "host/forward/RetryMemory.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace host::forward;
using namespace std::chrono_literals;
using host::message::MessageMode;
using Clock = MessageCall::Clock;

AppOutcome Replied(std::string reply) {
  AppOutcome outcome;
  outcome.kind = AppOutcome::Kind::Reply;
  outcome.reply = std::move(reply);
  return outcome;
}

// Counts factory runs in made, so a test can tell whether a Join built a new call. Each call is
// made with its key as description.
struct Memory {
  explicit Memory(MemoryBounds bounds) : memory(bounds) {}
  std::optional<RetryMemory::Joined> Join(const std::string& key, Clock::time_point now) {
    return memory.Join(key, now, [&] {
      ++made;
      return std::make_shared<MessageCall>(MessageMode::Safe, key, now);
    });
  }
  // Ends the call with a reply first, then reports it to the memory under its description.
  void End(const RetryMemory::Joined& joined, std::string reply = "r") {
    joined.call->End(Replied(std::move(reply)));
    memory.Ended(joined.call->Description(), *joined.call);
  }
  RetryMemory memory;
  int made = 0;
};

// The default time point is the base; only differences from it matter.
const Clock::time_point kStart{};

TEST(RetryMemory, AnAttemptOfAKnownMessageJoinsItsCall) {
  // first and again share one call, so NextAttempt gives 1 and then 2 on the same counter. After
  // End the message is still remembered: a later Join does not start it again but returns the
  // stored reply.
  Memory memory({10, 10, 600s, 1 << 20});
  const auto first = memory.Join("msg:1", kStart);
  const auto again = memory.Join("msg:1", kStart + 5s);
  const auto other = memory.Join("msg:2", kStart + 5s);
  ASSERT_TRUE(first && again && other);
  EXPECT_TRUE(first->started);
  EXPECT_FALSE(again->started);
  EXPECT_TRUE(other->started);
  EXPECT_EQ(first->call, again->call);
  EXPECT_NE(first->call, other->call);
  EXPECT_EQ(memory.made, 2);
  EXPECT_EQ(first->call->NextAttempt(), 1u);
  EXPECT_EQ(again->call->NextAttempt(), 2u);
  memory.End(*first);
  const auto afterEnd = memory.Join("msg:1", kStart + 20s);
  ASSERT_TRUE(afterEnd);
  EXPECT_FALSE(afterEnd->started);
  EXPECT_EQ(afterEnd->call->Read().reply, "r");
}

TEST(RetryMemory, ANewMessageBeyondTheCallsInFlightIsRefused) {
  // With two calls in flight, a third new key gets nullopt while the known "a" still joins. Ending
  // "a" lowers the count to 1, which lets "c" in.
  Memory memory({2, 10, 600s, 1 << 20});
  const auto a = memory.Join("a", kStart);
  const auto b = memory.Join("b", kStart);
  EXPECT_FALSE(memory.Join("c", kStart));
  // A known message still joins; an ended call makes room.
  EXPECT_TRUE(memory.Join("a", kStart));
  memory.End(*a);
  EXPECT_EQ(memory.memory.InFlight(), 1u);
  EXPECT_TRUE(memory.Join("c", kStart));
}

// By count: running, ended and third are kept; joining "new" would make four, over the cap of 3.
// Forgetting starts at the oldest, which is still running, so nothing goes. By bytes: ended's
// 200-byte reply exceeds the cap of 100, but running still blocks. Once running ends, "newer" lets
// it be forgotten. Joining "running" then builds a sixth call.
TEST(RetryMemory, ForgetsTheOldestEndedCallsFirstAndNeverOneInFlight) {
  struct Case {
    const char* what;
    MemoryBounds bounds;
    Clock::duration later;
  };
  const Case cases[] = {
      {"by count", {10, 3, 600s, 1 << 20}, 1s},
      {"by reply bytes", {10, 100, 600s, 100}, 1s},
  };
  for (const Case& c : cases) {
    Memory memory(c.bounds);
    const auto running = memory.Join("running", kStart);
    const auto ended = memory.Join("ended", kStart);
    memory.End(*ended, std::string(200, 'x'));
    const auto third = memory.Join("third", kStart);
    memory.End(*third);
    memory.Join("new", kStart + c.later);
    // The oldest, in flight, stops the forgetting: nothing is forgotten past it.
    EXPECT_EQ(memory.memory.Messages(), 4u) << c.what;
    memory.End(*running);
    memory.Join("newer", kStart + c.later);
    // The fresh call has not ended, which proves the old "running" was forgotten.
    EXPECT_FALSE(memory.Join("running", kStart + c.later)->call->Ended()) << c.what;
    EXPECT_EQ(memory.made, 6) << c.what;
  }
}

TEST(RetryMemory, ForgetsEndedCallsAfterTheMemorysTimeAndCallsInFlightOnlyWhenTheyOutliveIt) {
  // At 61s, "ended" is 61s old and past the 60s limit, so it goes. "running" is only 31s old and
  // stays, which leaves "running" and "later". Joining "running" again returns the same call, so
  // only three were ever made.
  Memory memory({10, 100, 60s, 1 << 20});
  const auto ended = memory.Join("ended", kStart);
  memory.End(*ended);
  const auto running = memory.Join("running", kStart + 30s);
  memory.Join("later", kStart + 61s);
  EXPECT_EQ(memory.memory.Messages(), 2u);
  EXPECT_EQ(memory.Join("running", kStart + 61s)->call, running->call);
  EXPECT_EQ(memory.made, 3);
}

// A call whose end never comes (its loop stopped, say) holds the memory no longer than a message
// is kept, and its end, should it come after all, changes nothing.
TEST(RetryMemory, ACallThatNeverEndsIsForgottenAfterTheMemorysTime) {
  // In-flight cap 1: "other" is refused at 59s. At 61s, "stuck" has outlived the 60s limit and is
  // forgotten although running, so "other" gets in. The late End of "stuck" leaves InFlight at 1,
  // counting only "other".
  Memory memory({1, 10, 60s, 1 << 20});
  const auto stuck = memory.Join("stuck", kStart);
  ASSERT_TRUE(stuck);
  EXPECT_FALSE(memory.Join("other", kStart + 59s));
  const auto other = memory.Join("other", kStart + 61s);
  ASSERT_TRUE(other);
  EXPECT_EQ(memory.memory.Messages(), 1u);
  memory.End(*stuck);
  EXPECT_EQ(memory.memory.InFlight(), 1u);
  memory.End(*other);
  EXPECT_EQ(memory.memory.InFlight(), 0u);
  EXPECT_TRUE(memory.Join("third", kStart + 62s));
}

// Wait registers a waiter and returns true only while the call runs. The first End with a reply
// returns true and tells both waiters. A second End returns false, tells no one, and keeps the
// first reply. Ending with a failure returns false and leaves state Failed.
TEST(MessageCall, TellsItsWaitersOnceAndKnowsALateReply) {
  MessageCall call(MessageMode::Compatible, "message 1", kStart);
  int told = 0;
  EXPECT_TRUE(call.Wait([&] { ++told; }));
  EXPECT_TRUE(call.Wait([&] { ++told; }));
  EXPECT_TRUE(call.AnsweredEmptyWhileRunning());
  EXPECT_TRUE(call.End(Replied("<xml/>")));
  EXPECT_EQ(told, 2);
  EXPECT_FALSE(call.End(Replied("again")));
  EXPECT_EQ(told, 2);
  EXPECT_EQ(call.Read().state, MessageCall::State::Replied);
  EXPECT_EQ(call.Read().reply, "<xml/>");
  EXPECT_FALSE(call.Wait([&] { ++told; }));
  EXPECT_FALSE(call.AnsweredEmptyWhileRunning());

  MessageCall failed(MessageMode::Plain, "message 2", kStart);
  EXPECT_FALSE(failed.End(AppFailed(host::AppFailure::Timeout, "slow")));
  EXPECT_EQ(failed.Read().state, MessageCall::State::Failed);
}

// Eight threads join one key at once. The factory runs once, and all threads get the same call.
// made is atomic because the factory may run on any of them.
TEST(MessageCall, AttemptsOfManyThreadsJoinOneCall) {
  RetryMemory memory({10, 10, 600s, 1 << 20});
  std::atomic<int> made{0};
  std::vector<std::thread> threads;
  std::vector<std::shared_ptr<MessageCall>> calls(8);
  for (std::size_t i = 0; i < calls.size(); ++i)
    threads.emplace_back([&, i] {
      calls[i] = memory
                     .Join("msg:9", kStart,
                           [&] {
                             ++made;
                             return std::make_shared<MessageCall>(MessageMode::Safe, "m", kStart);
                           })
                     ->call;
      // Each thread takes one attempt number, so after the joins the test's own NextAttempt is the
      // ninth.
      calls[i]->NextAttempt();
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(made.load(), 1);
  for (const auto& call : calls) EXPECT_EQ(call, calls.front());
  EXPECT_EQ(calls.front()->NextAttempt(), 9u);
}

}  // namespace
