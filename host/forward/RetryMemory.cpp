/*
 * Join, under the mutex, finds the call for a key or makes and records a new one. Ended moves a
 * call from the in-flight count to the reply-byte count. Forget runs at each Join and drops
 * entries from the front of order_, oldest first.
 */
#include "host/forward/RetryMemory.h"

namespace host::forward {

std::optional<RetryMemory::Joined> RetryMemory::Join(
    const std::string& key, Clock::time_point now,
    const std::function<std::shared_ptr<MessageCall>()>& make) {
  const std::lock_guard lock(mutex_);
  // Forgetting before the lookup and the bound check lets the room it frees admit the new message.
  Forget(now);
  if (const auto found = calls_.find(key); found != calls_.end())
    return Joined{found->second, false};
  // Only a new message is refused at the in-flight bound; a retry of a held one still joins its
  // call.
  if (inFlight_ >= bounds_.callsInFlight) return std::nullopt;
  std::shared_ptr<MessageCall> call = make();
  calls_.emplace(key, call);
  order_.push_back(key);
  ++inFlight_;
  return Joined{std::move(call), true};
}

void RetryMemory::Ended(const std::string& key, const MessageCall& call) {
  const std::lock_guard lock(mutex_);
  const auto found = calls_.find(key);
  // The pointer check skips a call that was already forgotten or replaced under the same key, so
  // its counts are not changed twice.
  if (found == calls_.end() || found->second.get() != &call) return;
  --inFlight_;
  replyBytes_ += call.ReplyBytes();
}

std::size_t RetryMemory::Messages() const {
  const std::lock_guard lock(mutex_);
  return calls_.size();
}

std::size_t RetryMemory::InFlight() const {
  const std::lock_guard lock(mutex_);
  return inFlight_;
}

void RetryMemory::Forget(Clock::time_point now) {
  while (!order_.empty()) {
    const auto oldest = calls_.find(order_.front());
    const MessageCall& call = *oldest->second;
    const bool expired = now - call.Started() > bounds_.keptFor;
    // Called before a message is added: at the bound there is no room for it.
    const bool overBound =
        calls_.size() >= bounds_.messages || replyBytes_ > bounds_.replyBytes || expired;
    if (!overBound) return;
    if (call.Ended()) {
      // Clamped so that replyBytes_ cannot wrap below zero.
      replyBytes_ -= std::min(replyBytes_, call.ReplyBytes());
    } else if (expired) {
      // An expired call that is still running stops counting in flight; its later Ended finds no
      // entry and changes nothing.
      --inFlight_;
    } else {
      // An unexpired call in flight at the front halts forgetting, even while a bound is passed.
      return;
    }
    calls_.erase(oldest);
    order_.pop_front();
  }
}

}  // namespace host::forward
