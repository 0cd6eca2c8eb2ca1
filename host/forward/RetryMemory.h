// The messages of the last kMessageMemoryTime, by identity, with their calls to the app: an
// attempt of a message it holds joins that call. Bounded (docs/messages.md, "Bounds"): calls in
// flight (a new message beyond is refused), messages held and the bytes of their replies (the
// oldest ended calls are forgotten first). Guarded: attempts of all threads join through it.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "host/forward/MessageCall.h"

namespace host::forward {

struct MemoryBounds {
  std::size_t callsInFlight;
  std::size_t messages;
  std::chrono::steady_clock::duration keptFor;
  std::size_t replyBytes;
};

class RetryMemory {
 public:
  using Clock = MessageCall::Clock;

  explicit RetryMemory(const MemoryBounds& bounds) : bounds_(bounds) {}

  struct Joined {
    std::shared_ptr<MessageCall> call;
    bool started = false;  // a new call: the caller starts it, and tells Ended when it ends
  };
  // The call of the message `key`, or a new one made by `make` when the message is new. None when
  // it is new and kMaxMessagesInFlight calls are under way.
  std::optional<Joined> Join(const std::string& key, Clock::time_point now,
                             const std::function<std::shared_ptr<MessageCall>()>& make);

  // The call of `key` that Join started has ended: it no longer counts in flight, its reply's
  // bytes do (unless it was forgotten meanwhile, as one that ran too long).
  void Ended(const std::string& key, const MessageCall& call);

  std::size_t Messages() const;
  std::size_t InFlight() const;

 private:
  // Forgets the oldest ended calls while a bound is passed. A call in flight is not forgotten
  // (calls are bounded themselves, by their deadline) and stops the forgetting while it is the
  // oldest, unless it has run longer than the memory keeps a message: no call lasts that long, and
  // such a call (whose end was lost) must not hold the memory for good.
  void Forget(Clock::time_point now);

  const MemoryBounds bounds_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<MessageCall>> calls_;
  std::deque<std::string> order_;  // keys, oldest first
  std::size_t inFlight_ = 0;
  std::size_t replyBytes_ = 0;
};

}  // namespace host::forward
