/*
 * Keeps one call's state under a mutex, so that attempts on several loops can join it, read it and
 * mark it. End moves the state once from Running to a final state. Wait and
 * AnsweredEmptyWhileRunning act only while the call is Running, so a waiter is either kept and
 * later called by End, or refused so that the attempt reads the end at once.
 */
#include "host/forward/MessageCall.h"

namespace host::forward {

MessageCall::MessageCall(message::MessageMode mode, std::string description,
                         Clock::time_point started)
    : mode_(mode), description_(std::move(description)), started_(started) {}

bool MessageCall::Wait(Waiter waiter) {
  const std::lock_guard lock(mutex_);
  if (state_ != State::Running) return false;
  waiters_.push_back(std::move(waiter));
  return true;
}

bool MessageCall::End(const AppOutcome& outcome) {
  std::vector<Waiter> waiters;
  bool late = false;
  {
    const std::lock_guard lock(mutex_);
    // A second End changes nothing and returns false.
    if (state_ != State::Running) return false;
    switch (outcome.kind) {
      case AppOutcome::Kind::Reply:
        state_ = State::Replied;
        reply_ = outcome.reply;
        break;
      case AppOutcome::Kind::NoReply:
        state_ = State::NoReply;
        break;
      case AppOutcome::Kind::Failed:
        state_ = State::Failed;
        break;
    }
    // The waiters are taken out under the lock and called after it is released, so none runs while
    // holding the mutex. Any Wait after this point sees the final state.
    waiters.swap(waiters_);
    late = answeredEmpty_;
  }
  for (const Waiter& waiter : waiters) waiter();
  return late;
}

bool MessageCall::AnsweredEmptyWhileRunning() {
  const std::lock_guard lock(mutex_);
  if (state_ != State::Running) return false;
  answeredEmpty_ = true;
  return true;
}

MessageCall::Ending MessageCall::Read() const {
  const std::lock_guard lock(mutex_);
  return Ending{state_, reply_};
}

unsigned MessageCall::NextAttempt() {
  const std::lock_guard lock(mutex_);
  return ++attempts_;
}

bool MessageCall::Ended() const {
  const std::lock_guard lock(mutex_);
  return state_ != State::Running;
}

std::size_t MessageCall::ReplyBytes() const {
  const std::lock_guard lock(mutex_);
  // Capacity rather than size, so the memory's bound counts the bytes the string actually holds.
  return reply_.capacity();
}

}  // namespace host::forward
