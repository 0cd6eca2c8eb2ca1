/*
 * Decides whether an attempt must be answered as the platform's last.
 */
#include "host/message/AttemptRule.h"

#include "host/base/Limits.h"

namespace host::message {

bool IsLastAttempt(const AttemptFacts& facts) {
  if (!facts.waitAcrossRetries || facts.attemptNumber >= kPlatformAttempts) return true;
  if (!facts.createTime) return false;
  const auto created =
      std::chrono::system_clock::time_point(std::chrono::seconds(*facts.createTime));
  // With 3 attempts of 5 s each, an attempt counts as the last once 10 s, less the margin, have
  // passed since CreateTime.
  const auto earlierWaits = facts.platformWait * (kPlatformAttempts - 1) - kMessageAnswerMargin;
  return facts.now - created >= earlierWaits;
}

}  // namespace host::message
