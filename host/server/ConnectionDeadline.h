// The deadline of one connection and the decisions about its one timer, apart from sockets and
// clocks so that every order of events can be tried: the caller says what happened and when, and
// is told when to start a timer wait and when the deadline has passed.
//
// One deadline per connection, for whatever it waits for now (the request's header or body, an
// idle keep-alive, a write, the linger before closing). The timer is re-armed lazily: a wait ends
// at the deadline or after `period` (the shortest time-out of the phases of a request), whichever
// comes first, and then waits again if the deadline has moved on, so that the phases of a request
// never cancel it. Starting a wait cancels the one pending (a timer has one expiry); that is asked
// for only when the new deadline comes before the pending wait ends (the linger after an error
// answer). A wait that ends while a newer one is pending, cancelled or not, changes nothing.
#pragma once

#include <chrono>
#include <optional>

namespace host {

class ConnectionDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ConnectionDeadline(std::chrono::milliseconds period) : period_(period) {}

  // The deadline becomes now + timeout, not passed. Returns the expiry of a timer wait to start
  // now (which cancels a pending one), or nothing when the pending wait will see to it.
  std::optional<Clock::time_point> Set(std::chrono::milliseconds timeout, Clock::time_point now);

  enum class Action {
    None,       // nothing to do: the wait was cancelled, or another is pending
    WaitAgain,  // start a wait that ends at `expiry`: the deadline has moved on
    Expired,    // the deadline has passed: end what the connection waits for
  };
  struct AfterWait {
    Action action = Action::None;
    Clock::time_point expiry{};
  };
  // A timer wait has ended, `cancelled` (also: the connection is closed) or not, at `now`.
  AfterWait WaitEnded(bool cancelled, Clock::time_point now);

  // The deadline passed and has not been set again since. A read whose completion was already
  // queued when it passed cannot have been cancelled: the next read must not start then.
  bool TimedOut() const { return timedOut_; }
  // When the deadline was last set: since then the connection has waited for what it waits for
  // now (for an idle keep-alive, the time it has been idle).
  Clock::time_point SetAt() const { return setAt_; }

 private:
  // The tests read the deadline and the count of pending waits, which no caller needs.
  friend struct ConnectionDeadlineInspector;

  Clock::time_point StartWait(Clock::time_point now);

  const std::chrono::milliseconds period_;
  Clock::time_point deadline_{};
  Clock::time_point setAt_{};
  Clock::time_point expiry_{};  // of the last wait started
  unsigned waits_ = 0;          // started and not yet ended
  bool timedOut_ = false;
};

}  // namespace host
