/*
 * Turns a connection deadline that can be reset into a chain of timer waits, each ending at the
 * deadline or one period ahead, whichever is sooner. The caller arms a timer at each returned time
 * and reports its end through WaitEnded.
 */
#include "host/server/ConnectionDeadline.h"

#include <algorithm>

namespace host {

std::optional<ConnectionDeadline::Clock::time_point> ConnectionDeadline::Set(
    std::chrono::milliseconds timeout, Clock::time_point now) {
  setAt_ = now;
  deadline_ = now + timeout;
  timedOut_ = false;
  // A later deadline reuses the wait already running: when that wait ends before the deadline,
  // WaitEnded starts another.
  if (waits_ == 0 || deadline_ < expiry_) return StartWait(now);
  return std::nullopt;
}

ConnectionDeadline::AfterWait ConnectionDeadline::WaitEnded(bool cancelled, Clock::time_point now) {
  --waits_;
  // Only the last outstanding wait acts, and only if it was not cancelled.
  if (cancelled || waits_ > 0) return {};
  if (now < deadline_) return {Action::WaitAgain, StartWait(now)};
  timedOut_ = true;
  return {Action::Expired, {}};
}

ConnectionDeadline::Clock::time_point ConnectionDeadline::StartWait(Clock::time_point now) {
  expiry_ = std::min(deadline_, now + period_);
  ++waits_;
  return expiry_;
}

}  // namespace host
