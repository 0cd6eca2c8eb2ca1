/*
 * Drives a ConnectionDeadline through scripted event orders on a fake clock and checks each answer
 * it gives. Set moves the deadline to now plus a time-out and may ask for a timer wait to start.
 * WaitEnded reports a wait that finished or was cancelled and answers whether to do nothing, wait
 * again until a given time, or treat the deadline as passed. After every step TimedOut and SetAt
 * are checked, and at the end of a case the number of waits still pending.
 */
#include "host/server/ConnectionDeadline.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace host {

// Reads deadline_ and waits_ straight from a ConnectionDeadline, so the cases can check the stored
// deadline and how many timer waits are still pending.
struct ConnectionDeadlineInspector {
  static ConnectionDeadline::Clock::time_point Deadline(const ConnectionDeadline& d) {
    return d.deadline_;
  }
  static unsigned PendingWaits(const ConnectionDeadline& d) { return d.waits_; }
};

}  // namespace host

namespace {

using host::ConnectionDeadline;
using host::ConnectionDeadlineInspector;
using Action = ConnectionDeadline::Action;
using std::chrono::milliseconds;

// The time-outs of a connection in these cases; a timer wait lasts at most the shortest.
constexpr milliseconds kPeriod{1000};
constexpr milliseconds kHeader{1000};
constexpr milliseconds kBody{5000};
constexpr milliseconds kIdle{5000};
constexpr milliseconds kWrite{3000};
// Of these only kLinger is shorter than kPeriod, so a linger's Set is the one here whose deadline
// can fall before a pending wait's end and need a wait of its own.
constexpr milliseconds kLinger{200};

// One event at `at` milliseconds on a fake clock, and what the connection is told.
struct Step {
  enum Kind { SetDeadline, WaitEnds, WaitCancelled } kind;
  long at;
  milliseconds timeout{0};             // SetDeadline
  std::optional<long> startWaitUntil;  // SetDeadline: a wait to start, ending then; or none
  Action action = Action::None;        // WaitEnds, WaitCancelled
  long waitAgainUntil = 0;             // Action::WaitAgain
  bool timedOutAfter = false;          // TimedOut() after the step
};

Step Set(long at, milliseconds timeout, std::optional<long> startWaitUntil) {
  return {Step::SetDeadline, at, timeout, startWaitUntil};
}
Step Ends(long at, Action action, long waitAgainUntil = 0) {
  // Only an Expired result expects TimedOut to be true afterwards; Cancelled steps and every Set
  // expect false, which is how the last case shows that setting again clears a passed deadline.
  return {Step::WaitEnds, at, {}, {}, action, waitAgainUntil, action == Action::Expired};
}
Step Cancelled(long at) { return {Step::WaitCancelled, at, {}, {}, Action::None}; }

struct Case {
  const char* what;
  std::vector<Step> steps;
  unsigned pendingWaitsAtEnd;
};

// Trace of the third case: Set at 0 with kIdle puts the deadline at 5000 and starts a wait to
// 1000, one kPeriod. The write's Set at 500 moves it to 3500 and starts nothing, since the pending
// wait ends first. That wait then waits again to 2000 and 3000, then to 3500 rather than 4000, and
// at 3500 the deadline has passed.
const Case kCases[] = {
    {"the timer ends before the read completes: the deadline passes",
     {Set(0, kHeader, 1000), Ends(1000, Action::Expired)},
     0},
    {"a read completion already queued when the deadline passes: the next read must not start, "
     "and a phase that begins then waits afresh",
     {Set(0, kHeader, 1000), Ends(1000, Action::Expired),
      // The queued bytes end the header: the body's deadline needs a new wait.
      Set(1001, kBody, 2001)},
     1},
    {"a deadline moved later by a write: the pending wait waits again until it is reached",
     {Set(0, kIdle, 1000), Set(500, kWrite, std::nullopt), Ends(1000, Action::WaitAgain, 2000),
      Ends(2000, Action::WaitAgain, 3000), Ends(3000, Action::WaitAgain, 3500),
      Ends(3500, Action::Expired)},
     0},
    {"the phases of a request never cancel the wait",
     {Set(0, kHeader, 1000), Set(900, kBody, std::nullopt), Ends(1000, Action::WaitAgain, 2000)},
     1},
    {"a linger shorter than the pending wait starts its own; the cancelled one changes nothing",
     {Set(0, kHeader, 1000), Set(100, kLinger, 300), Cancelled(100), Ends(300, Action::Expired)},
     0},
    {"a linger set when the pending wait's end is already queued: that wait waits on for it",
     {Set(0, kHeader, 1000), Set(1000, kLinger, std::nullopt), Ends(1000, Action::WaitAgain, 1200),
      Ends(1200, Action::Expired)},
     0},
    {"a wait that ends uncancelled after a newer one started changes nothing",
     {Set(0, kHeader, 1000), Set(100, kLinger, 300), Ends(100, Action::None),
      Ends(300, Action::Expired)},
     0},
    {"a stop while waiting for the next request: the connection closes, its wait is cancelled",
     {Set(0, kIdle, 1000), Cancelled(10)},
     0},
    {"a deadline set again after it passed is not passed",
     {Set(0, kHeader, 1000), Ends(1000, Action::Expired), Set(1500, kIdle, 2500),
      Ends(2500, Action::WaitAgain, 3500)},
     1},
};

TEST(ConnectionDeadline, EventOrders) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const ConnectionDeadline::Clock::time_point zero{};
    const auto time = [&](long ms) { return zero + milliseconds(ms); };
    // The clock is only the times the steps pass in, so no real time elapses and each case starts
    // from a fresh deadline.
    ConnectionDeadline deadline(kPeriod);
    long lastSet = 0;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(step.at) + " ms");
      if (step.kind == Step::SetDeadline) {
        const auto wait = deadline.Set(step.timeout, time(step.at));
        ASSERT_EQ(wait.has_value(), step.startWaitUntil.has_value());
        if (wait) EXPECT_EQ(*wait, time(*step.startWaitUntil));
        // The stored deadline is always the latest Set's time plus its time-out, even when that is
        // earlier than before, as with a linger.
        EXPECT_EQ(ConnectionDeadlineInspector::Deadline(deadline), time(step.at) + step.timeout);
        lastSet = step.at;
      } else {
        const auto after = deadline.WaitEnded(step.kind == Step::WaitCancelled, time(step.at));
        ASSERT_EQ(after.action, step.action);
        if (after.action == Action::WaitAgain) EXPECT_EQ(after.expiry, time(step.waitAgainUntil));
      }
      EXPECT_EQ(deadline.TimedOut(), step.timedOutAfter);
      // How long the connection has waited counts from the last Set, whatever the timer did.
      EXPECT_EQ(deadline.SetAt(), time(lastSet));
    }
    // Cases ending on Expired or a cancel expect no wait left, and those ending on WaitAgain or a
    // freshly started wait expect one.
    EXPECT_EQ(ConnectionDeadlineInspector::PendingWaits(deadline), c.pendingWaitsAtEnd);
  }
}

}  // namespace
