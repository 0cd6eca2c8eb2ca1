// One message's call to the app, shared by the attempts of that message (docs/messages.md): the
// platform's retries join it instead of calling the app again. Its state is guarded: attempts on
// other threads register and read it while the call runs on the loop of the attempt that started
// it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/forward/AppAnswer.h"
#include "host/message/MessageVerification.h"

namespace host::forward {

class MessageCall {
 public:
  using Clock = std::chrono::steady_clock;
  enum class State { Running, Replied, NoReply, Failed };

  MessageCall(message::MessageMode mode, std::string description, Clock::time_point started);

  // What a waiting attempt is told when the call ends; it runs on a thread of the call's choosing
  // and must pass the news on to the attempt's own loop.
  using Waiter = std::function<void()>;

  // Adds `waiter` while the call runs and returns true; false when it has ended (the waiter is not
  // kept: the attempt reads the end at once).
  bool Wait(Waiter waiter);

  // The call has ended with `outcome`: the state is set and the waiters are called. Returns
  // whether a last attempt had been answered empty before (the reply, if any, came too late).
  bool End(const AppOutcome& outcome);

  // A last attempt was answered empty while the call still ran: a reply that comes later is
  // late. False when the call has ended meanwhile (the attempt reads its end instead).
  bool AnsweredEmptyWhileRunning();

  struct Ending {
    State state = State::Running;
    std::string reply;  // when Replied
  };
  Ending Read() const;

  // The number of this attempt: 1 for the first seen, then 2, ...
  unsigned NextAttempt();

  message::MessageMode Mode() const { return mode_; }
  const std::string& Description() const { return description_; }
  Clock::time_point Started() const { return started_; }
  bool Ended() const;
  // Bytes held by its reply, for the retry memory's bound.
  std::size_t ReplyBytes() const;

 private:
  const message::MessageMode mode_;
  const std::string description_;
  const Clock::time_point started_;
  mutable std::mutex mutex_;
  State state_ = State::Running;
  std::string reply_;
  std::vector<Waiter> waiters_;
  unsigned attempts_ = 0;
  bool answeredEmpty_ = false;
};

}  // namespace host::forward
