// One attempt of a message on its connection's loop, waiting for its call's end or its own time
// (docs/messages.md, "Answering each attempt"): answered with the reply or empty as soon as the
// call has ended, at the latest kMessageAnswerMargin before the platform's wait ends; then, when
// the call still runs, the last attempt is answered empty and an earlier one is left silent until
// the wait has ended (and kMessageSilentGrace more), so that the platform tries again.
#pragma once

#include <chrono>
#include <memory>

#include "host/forward/MessageCall.h"
#include "host/forward/MessageGate.h"
#include "host/message/MessageSettings.h"
#include "host/net/LoopTypes.h"

namespace host::forward {

class Attempt : public std::enable_shared_from_this<Attempt> {
 public:
  using Clock = MessageCall::Clock;

  struct Setup {
    LoopExecutor executor;  // the connection's
    std::shared_ptr<MessageCall> call;
    const message::MessageSettings* settings;
    message::MessageMode mode;  // of this attempt, which its answer keeps
    bool last = false;
    Clock::time_point arrived;
    std::chrono::milliseconds platformWait;
    MessageGate::Done done;
  };

  explicit Attempt(Setup setup);

  // Waits for the call, or answers at once when it has ended. Kept alive by what it waits on.
  void Start();

 private:
  void OnCallEnded();
  void OnAnswerDeadline(boost::system::error_code error);
  void Answer(const MessageCall::Ending& ending);
  void Finish(MessageAnswer answer);

  Setup setup_;
  LoopTimer timer_;
  bool finished_ = false;
  bool silent_ = false;
};

}  // namespace host::forward
