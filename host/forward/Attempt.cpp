/*
 * Runs one attempt on its connection's loop, using a timer and the shared call, and answers it
 * through Finish, which finished_ guards so that done is called once. Start registers a waiter on
 * the call, or posts straight to OnCallEnded when the call has already ended, and it sets the
 * timer for the answer deadline; whichever comes first, the call's end or the timer, decides the
 * answer. At the deadline, a call that still runs leaves a last attempt answered empty and an
 * earlier one silent. A silent attempt gets a second timer, which finishes it as Silent once the
 * platform's wait and the grace are over.
 */
#include "host/forward/Attempt.h"

#include <boost/asio/post.hpp>

#include "host/base/DiagnosticLog.h"
#include "host/base/Limits.h"
#include "host/message/ReplyEnvelope.h"
#include "host/status/Metrics.h"

namespace host::forward {
namespace {

MessageAnswer EmptyAnswer() {
  MessageAnswer answer;
  answer.contentType = "text/plain; charset=UTF-8";
  return answer;
}

}  // namespace

Attempt::Attempt(Setup setup) : setup_(std::move(setup)), timer_(setup_.executor) {}

void Attempt::Start() {
  // The call may end on another thread: its news goes to this attempt's loop, and is dropped
  // when the attempt is gone (answered, or its loop stopped).
  const std::weak_ptr<Attempt> weak = weak_from_this();
  const LoopExecutor executor = setup_.executor;
  const bool waiting = setup_.call->Wait([weak, executor] {
    boost::asio::post(executor, [weak] {
      if (const std::shared_ptr<Attempt> attempt = weak.lock()) attempt->OnCallEnded();
    });
  });
  // The call ended before the waiter could be added. Its end is read on the loop through a post,
  // so done is never called from within Start.
  if (!waiting) {
    boost::asio::post(executor, [self = shared_from_this()] { self->OnCallEnded(); });
    return;
  }
  // Example: say the wait is 5000 ms and the margin 500 ms; an attempt that arrived at t is
  // answered by t + 4500 ms at the latest.
  timer_.expires_at(setup_.arrived + setup_.platformWait - kMessageAnswerMargin);
  timer_.async_wait([self = shared_from_this()](boost::system::error_code error) {
    self->OnAnswerDeadline(error);
  });
}

void Attempt::OnCallEnded() {
  // A silent attempt's time to answer is over: the reply waits for the next attempt.
  if (finished_ || silent_) return;
  Answer(setup_.call->Read());
}

void Attempt::OnAnswerDeadline(boost::system::error_code error) {
  // An error (the wait cancelled by Finish) or an attempt already answered ends the handler here.
  if (error || finished_) return;
  // This is the second timer of a silent attempt: the wait and the grace are over, so the
  // connection is closed without an answer.
  if (silent_) return Finish(MessageAnswer{MessageAnswer::Kind::Silent, {}, {}});
  const MessageCall::Ending ending = setup_.call->Read();
  if (ending.state != MessageCall::State::Running) return Answer(ending);
  if (setup_.last) {
    // The call may end between the look and the mark: then it is answered from its end.
    if (!setup_.call->AnsweredEmptyWhileRunning()) return Answer(setup_.call->Read());
    LogDiagnostic(Level::Warning,
                  "the last attempt of " + setup_.call->Description() +
                      " is answered empty: the app has not answered within " +
                      std::to_string((setup_.platformWait - kMessageAnswerMargin).count()) +
                      " ms of it");
    CountAttempt(AttemptAnswer::Empty);
    return Finish(EmptyAnswer());
  }
  // From here on, OnCallEnded ignores the call's end; the next attempt, not this one, carries any
  // reply.
  silent_ = true;
  CountAttempt(AttemptAnswer::Silent);
  timer_.expires_at(setup_.arrived + setup_.platformWait + kMessageSilentGrace);
  timer_.async_wait([self = shared_from_this()](boost::system::error_code waitError) {
    self->OnAnswerDeadline(waitError);
  });
}

void Attempt::Answer(const MessageCall::Ending& ending) {
  if (ending.state != MessageCall::State::Replied) {
    CountAttempt(AttemptAnswer::Empty);
    return Finish(EmptyAnswer());
  }
  MessageAnswer answer;
  // A reply that cannot be put into the platform's envelope is logged and answered empty, instead
  // of failing the connection.
  try {
    answer.body = message::ReplyBody(*setup_.settings, setup_.mode, ending.reply,
                                     std::chrono::system_clock::now());
    answer.contentType = "application/xml; charset=UTF-8";
  } catch (const std::exception& error) {
    LogDiagnostic("the reply to " + setup_.call->Description() +
                  " could not be made: " + error.what());
    CountAttempt(AttemptAnswer::Empty);
    return Finish(EmptyAnswer());
  }
  CountAttempt(AttemptAnswer::Reply);
  Finish(std::move(answer));
}

void Attempt::Finish(MessageAnswer answer) {
  finished_ = true;
  timer_.cancel();
  // Done is moved out before it is called, so the attempt no longer holds the callback or what it
  // captures.
  const MessageGate::Done done = std::move(setup_.done);
  done(std::move(answer));
}

}  // namespace host::forward
