// The figures of a running server for the status endpoint: requests answered, the server's own
// refusals, module failures, connections and how long requests take.
//
// They cost the request path next to nothing: each server thread counts into a block of its own
// (a cache line apart from the others, written by that thread alone, so no count is ever
// contended or locked), and the blocks are only added up when the figures are asked for. A thread
// without a block (every thread when the endpoint is off) counts nothing.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/base/Limits.h"

namespace host {

// Why a connection was closed as soon as it was accepted.
enum class ConnectionRefusal { ConnectionCap, ClientCap };
inline constexpr std::size_t kConnectionRefusalKinds = 2;

// How a request handed to the module ended without a reply that could be sent.
enum class ModuleFailure {
  Error,           // IWHttpExecute answered -1
  MalformedReply,  // the reply packet could not be read
  UnusableReply,   // the reply could not be sent as it stands (see UnusableReply)
};
inline constexpr std::size_t kModuleFailureKinds = 3;

// The statuses the server answers by itself when it cannot or will not read a request: malformed
// (400), too slow (408), body too large (413), headers too large (431), a transfer coding it does
// not know (501), no room for the body among the requests held (503).
inline constexpr std::array<unsigned, 6> kLimitStatuses{400, 408, 413, 431, 501, 503};

inline constexpr std::size_t kDurationBucketCount =
    kRequestDurationBuckets.size() + 1;  // with +Inf

// Messages forwarded to the operator's app (docs/messages.md). Modes and refusals are numbered as
// host/message numbers them (MessageMode, Refusal), a refusal for want of room in flight last.
inline constexpr std::size_t kMessageModeKinds = 3;
enum class MessageOutcome { Reply, NoReply, AppFailed, Late };
inline constexpr std::size_t kMessageOutcomeKinds = 4;
inline constexpr std::size_t kMessageRefusalKinds = 11;
enum class AttemptAnswer { Reply, Empty, Silent };
inline constexpr std::size_t kAttemptAnswerKinds = 3;
enum class AppFailure { Connect, Timeout, Status, MalformedAnswer, TooLarge, NotXml };
inline constexpr std::size_t kAppFailureKinds = 6;
inline constexpr std::size_t kAppDurationBucketCount = kAppDurationBuckets.size() + 1;
// The label values of the figures, for the tests that hold them to host/message's names.
extern const std::array<std::string_view, kMessageModeKinds> kMessageModeLabels;
extern const std::array<std::string_view, kMessageRefusalKinds> kMessageRefusalLabels;

// The sums of all threads' counts, and the figures read at the time they are asked for.
struct MetricsSnapshot {
  std::array<std::uint64_t, 5> answersByClass{};  // 1xx .. 5xx
  std::array<std::uint64_t, kLimitStatuses.size()> limitAnswers{};
  std::array<std::uint64_t, kModuleFailureKinds> moduleFailures{};
  std::uint64_t connectionsAccepted = 0;
  std::array<std::uint64_t, kConnectionRefusalKinds> connectionsRefused{};
  std::uint64_t connectionsOpen = 0;
  // Kept-alive connections idle long enough to have given their buffers back.
  std::uint64_t connectionsResting = 0;
  // Requests in each bucket alone (not cumulative); the last one is beyond every bound.
  std::array<std::uint64_t, kDurationBucketCount> durationBuckets{};
  std::uint64_t durationSumNanoseconds = 0;
  // Messages, when forwarding is on (otherwise they are not shown).
  bool forwarding = false;
  std::array<std::array<std::uint64_t, kMessageOutcomeKinds>, kMessageModeKinds> messages{};
  std::array<std::uint64_t, kMessageRefusalKinds> messagesRefused{};
  std::array<std::uint64_t, kAttemptAnswerKinds> attempts{};
  std::uint64_t retriesJoined = 0;
  std::array<std::uint64_t, kAppFailureKinds> appFailures{};
  std::array<std::uint64_t, kAppDurationBucketCount> appDurationBuckets{};
  std::uint64_t appDurationSumNanoseconds = 0;
};

// Pure. The figures in the Prometheus text exposition format (version 0.0.4), with the build's
// `version` as wxhost_build_info.
std::string RenderMetrics(const MetricsSnapshot& figures, std::string_view version);
inline constexpr std::string_view kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

// "0.00001", "2.5", "1": an exact decimal number of seconds, for the text format.
std::string SecondsText(std::chrono::nanoseconds duration);

namespace metrics {

// Written by one thread only: a relaxed load and store (no locked instruction), read by the
// status endpoint's thread at any time.
class Counter {
 public:
  void Add(std::uint64_t amount = 1) {
    value_.store(value_.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
  }
  std::uint64_t Read() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> value_{0};
};

struct alignas(64) ThreadCounters {
  std::array<Counter, 5> answersByClass;
  std::array<Counter, kLimitStatuses.size()> limitAnswers;
  std::array<Counter, kModuleFailureKinds> moduleFailures;
  Counter connectionsAccepted;
  std::array<Counter, kConnectionRefusalKinds> connectionsRefused;
  // The connections resting now are the sum of one less the sum of the other, over every thread's
  // block (each connection rests and wakes on its own thread).
  Counter connectionsRested;
  Counter connectionsWoken;
  std::array<Counter, kDurationBucketCount> durationBuckets;
  Counter durationSumNanoseconds;
  std::array<std::array<Counter, kMessageOutcomeKinds>, kMessageModeKinds> messages;
  std::array<Counter, kMessageRefusalKinds> messagesRefused;
  std::array<Counter, kAttemptAnswerKinds> attempts;
  Counter retriesJoined;
  std::array<Counter, kAppFailureKinds> appFailures;
  std::array<Counter, kAppDurationBucketCount> appDurationBuckets;
  Counter appDurationSumNanoseconds;
};
// Blocks side by side in an array share no cache line: no thread's counting slows another's.
static_assert(sizeof(ThreadCounters) % 64 == 0);

// The block of the calling thread; none outside the server threads or with the endpoint off.
inline constinit thread_local ThreadCounters* threadCounters = nullptr;

void CountAnswer(ThreadCounters& counters, unsigned status);
void CountDuration(ThreadCounters& counters, std::chrono::nanoseconds duration);

}  // namespace metrics

// The counter blocks of a server's threads.
class ServerMetrics {
 public:
  explicit ServerMetrics(unsigned threads);

  // From now on the calling thread counts into block `thread` (below the number of threads).
  void AttachThread(unsigned thread);
  // The sums; connectionsOpen is left at 0 for the caller to fill in.
  MetricsSnapshot Snapshot() const;

 private:
  unsigned threads_;
  std::unique_ptr<metrics::ThreadCounters[]> blocks_;
};

// The hooks of the request path; each does nothing on a thread without a block.

// A request has been read whole: the time, when the figures are kept.
inline std::chrono::steady_clock::time_point RequestComplete() {
  return metrics::threadCounters ? std::chrono::steady_clock::now()
                                 : std::chrono::steady_clock::time_point{};
}

// The answer to a request read at `completed` (RequestComplete) is ready to send.
inline void CountServed(unsigned status, std::chrono::steady_clock::time_point completed) {
  if (metrics::ThreadCounters* counters = metrics::threadCounters) {
    metrics::CountAnswer(*counters, status);
    metrics::CountDuration(*counters, std::chrono::steady_clock::now() - completed);
  }
}

// The server answered `status` itself, for a request it did not read whole.
void CountRefusedRequest(unsigned status);

inline void CountModuleFailure(ModuleFailure failure) {
  if (metrics::ThreadCounters* counters = metrics::threadCounters)
    counters->moduleFailures[static_cast<std::size_t>(failure)].Add();
}

inline void CountConnectionAccepted() {
  if (metrics::ThreadCounters* counters = metrics::threadCounters) counters->connectionsAccepted.Add();
}

inline void CountConnectionRefused(ConnectionRefusal refusal) {
  if (metrics::ThreadCounters* counters = metrics::threadCounters)
    counters->connectionsRefused[static_cast<std::size_t>(refusal)].Add();
}

// An idle connection has given its buffers back; it has woken (bytes came, or it ends).
inline void CountConnectionRested() {
  if (metrics::ThreadCounters* counters = metrics::threadCounters) counters->connectionsRested.Add();
}
// A message has ended (its call to the app, or its refusal): by mode and outcome.
inline void CountMessage(std::size_t mode, MessageOutcome outcome) {
  if (metrics::ThreadCounters* counters = metrics::threadCounters)
    counters->messages[mode][static_cast<std::size_t>(outcome)].Add();
}
inline void CountMessageRefused(std::size_t refusal) {
  if (metrics::ThreadCounters* counters = metrics::threadCounters)
    counters->messagesRefused[refusal].Add();
}
inline void CountAttempt(AttemptAnswer answer) {
  if (metrics::ThreadCounters* counters = metrics::threadCounters)
    counters->attempts[static_cast<std::size_t>(answer)].Add();
}
inline void CountRetryJoined() {
  if (metrics::ThreadCounters* counters = metrics::threadCounters) counters->retriesJoined.Add();
}
inline void CountAppFailure(AppFailure failure) {
  if (metrics::ThreadCounters* counters = metrics::threadCounters)
    counters->appFailures[static_cast<std::size_t>(failure)].Add();
}
// A call to the app has ended after `duration`, whatever its outcome.
void CountAppDuration(std::chrono::nanoseconds duration);

inline void CountConnectionWoken() {
  if (metrics::ThreadCounters* counters = metrics::threadCounters) counters->connectionsWoken.Add();
}

}  // namespace host
