// Which attempt of a message is the platform's last (docs/messages.md, "The last attempt"): the
// one that must be answered within its own wait, with the reply or empty, since no other follows.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace host::message {

struct AttemptFacts {
  // 1 for the first attempt of the message that this instance sees, 2 for the next, ...
  unsigned attemptNumber = 1;
  // The message's CreateTime (seconds since 1970), when it has one.
  std::optional<std::int64_t> createTime;
  std::chrono::system_clock::time_point now;
  // The platform's wait for each attempt (kPlatformAnswerWait, unless --platform-wait-ms).
  std::chrono::milliseconds platformWait;
  bool waitAcrossRetries = true;
};

// The last when waiting across retries is off, when it is the kPlatformAttempts-th attempt seen,
// or when the platform's waits for the attempts before it have passed since CreateTime (less
// kMessageAnswerMargin), so that it is the last even where the earlier ones were not seen here.
bool IsLastAttempt(const AttemptFacts& facts);

}  // namespace host::message
