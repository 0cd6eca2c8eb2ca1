// What the app's answer means for the platform (docs/messages.md, "The app's answer, any answer"):
// a reply, no reply, or a failure with its cause, whatever the app sent.
#pragma once

#include <chrono>
#include <string>

#include "host/http/AnswerReader.h"
#include "host/status/Metrics.h"

namespace host::forward {

struct AppOutcome {
  enum class Kind { Reply, NoReply, Failed };
  Kind kind = Kind::Failed;
  std::string reply;  // the app's XML, when Kind::Reply
  AppFailure failure = AppFailure::Connect;
  // When Failed: a sentence for the log, naming the cause; text of the app's in it is cut (the
  // log escapes it); never the app's body.
  std::string cause;
};

// The bounds of the app's answer (kMaxApp* of Limits.h).
AnswerLimits AppAnswerLimits();

// Pure. A 200 with a body that is well-formed XML with the root `xml` is the reply; an empty body
// or "success" (whitespace around it ignored) and 204 are no reply; anything else fails: another
// status, an encoded body, a body that is not such XML.
AppOutcome JudgeAppAnswer(const Answer& answer);

// A failed outcome.
AppOutcome AppFailed(AppFailure failure, std::string cause);

}  // namespace host::forward
