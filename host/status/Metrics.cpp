/*
 * Keeps the server's counts in per-thread blocks and renders their sums as Prometheus text. A
 * server thread calls ServerMetrics::AttachThread to point the thread_local threadCounters at its
 * own block. After that, hooks such as CountRefusedRequest and CountAppDuration add to that block,
 * and they do nothing on threads never attached. Snapshot adds all blocks into a MetricsSnapshot,
 * and RenderMetrics writes it out family by family through Exposition. The message families are
 * written only when forwarding is set.
 */
#include "host/status/Metrics.h"

#include <algorithm>
#include <stdexcept>

namespace host {
namespace {

// Each name table is indexed by the order of its enum (ModuleFailure, ConnectionRefusal,
// MessageOutcome, AttemptAnswer, AppFailure), so reordering an enum without its table puts counts
// under the wrong label.
constexpr std::array<std::string_view, kModuleFailureKinds> kModuleFailureNames{
    "error", "malformed_reply", "unusable_reply"};
constexpr std::array<std::string_view, kConnectionRefusalKinds> kRefusalNames{"connection_cap",
                                                                              "client_cap"};

constexpr std::array<std::string_view, kMessageOutcomeKinds> kOutcomeNames{"reply", "no_reply",
                                                                           "app_failed", "late"};
constexpr std::array<std::string_view, kAttemptAnswerKinds> kAttemptAnswerNames{"reply", "empty",
                                                                                "silent"};
constexpr std::array<std::string_view, kAppFailureKinds> kAppFailureNames{
    "connect", "timeout", "status", "malformed_answer", "too_large", "not_xml"};

// Label values here are fixed words and numbers: none needs escaping.
class Exposition {
 public:
  // Only holds a reference: the string passed in must outlive the Exposition, and every call
  // appends to it.
  explicit Exposition(std::string& out) : out_(out) {}

  // The HELP and TYPE lines of a family, to be written before that family's samples.
  void Family(std::string_view name, std::string_view type, std::string_view help) {
    out_ += "# HELP ";
    out_ += name;
    out_ += ' ';
    out_ += help;
    out_ += "\n# TYPE ";
    out_ += name;
    out_ += ' ';
    out_ += type;
    out_ += '\n';
  }

  void Sample(std::string_view name, std::string_view value) { Line(name, {}, {}, value); }
  void Sample(std::string_view name, std::uint64_t value) { Sample(name, std::to_string(value)); }
  void Sample(std::string_view name, std::string_view label, std::string_view labelValue,
              std::uint64_t value) {
    Line(name, label, labelValue, std::to_string(value));
  }
  // `labels` is written as given, already quoted and comma-joined, e.g.
  // mode="plain",outcome="reply" gives name{mode="plain",outcome="reply"} 5.
  void Sample(std::string_view name, std::string_view labels, std::uint64_t value) {
    out_ += name;
    out_ += '{';
    out_ += labels;
    out_ += "} ";
    out_ += std::to_string(value);
    out_ += '\n';
  }

 private:
  // With an empty label no braces are written: Line("x", "", "", "3") gives "x 3\n", and Line("x",
  // "code", "2xx", "5") gives x{code="2xx"} 5.
  void Line(std::string_view name, std::string_view label, std::string_view labelValue,
            std::string_view value) {
    out_ += name;
    if (!label.empty()) {
      out_ += '{';
      out_ += label;
      out_ += "=\"";
      out_ += labelValue;
      out_ += "\"}";
    }
    out_ += ' ';
    out_ += value;
    out_ += '\n';
  }

  std::string& out_;
};

}  // namespace

namespace {

void RenderMessageFigures(const MetricsSnapshot& figures, Exposition& text) {
  text.Family("wxhost_messages_total", "counter",
              "Messages forwarded to the app (not attempts), by mode and outcome: reply, no_reply, "
              "app_failed, late (the last attempt was answered empty before the reply came).");
  // One sample per pair of mode and outcome: 3 modes by 4 outcomes give 12 lines.
  for (std::size_t mode = 0; mode < kMessageModeKinds; ++mode)
    for (std::size_t outcome = 0; outcome < kMessageOutcomeKinds; ++outcome)
      text.Sample("wxhost_messages_total",
                  "mode=\"" + std::string(kMessageModeLabels[mode]) + "\",outcome=\"" +
                      std::string(kOutcomeNames[outcome]) + "\"",
                  figures.messages[mode][outcome]);
  text.Family("wxhost_messages_refused_total", "counter",
              "Messages answered as before forwarding, by the check that failed (busy: too many "
              "calls to the app in flight).");
  for (std::size_t i = 0; i < kMessageRefusalKinds; ++i)
    text.Sample("wxhost_messages_refused_total", "reason", kMessageRefusalLabels[i],
                figures.messagesRefused[i]);
  text.Family("wxhost_message_attempts_total", "counter",
              "Attempts of messages by their answer: reply, empty, silent (left for a retry).");
  for (std::size_t i = 0; i < kAttemptAnswerKinds; ++i)
    text.Sample("wxhost_message_attempts_total", "answer", kAttemptAnswerNames[i],
                figures.attempts[i]);
  text.Family("wxhost_message_retries_joined_total", "counter",
              "Attempts that joined the call of their message already under way or ended.");
  text.Sample("wxhost_message_retries_joined_total", figures.retriesJoined);
  text.Family("wxhost_app_failures_total", "counter",
              "Calls to the app that failed, by cause: connect, timeout, status, "
              "malformed_answer, too_large, not_xml.");
  for (std::size_t i = 0; i < kAppFailureKinds; ++i)
    text.Sample("wxhost_app_failures_total", "cause", kAppFailureNames[i], figures.appFailures[i]);
  constexpr std::string_view kAppDuration = "wxhost_app_duration_seconds";
  text.Family(kAppDuration, "histogram", "The app's time per call, to its answer or failure.");
  std::uint64_t cumulative = 0;
  // Prometheus buckets are cumulative, so each carries the running sum of the per-bucket counts.
  // The last index is one past the bounds and is labelled +Inf, so the final running sum is the
  // total, reused as _count.
  for (std::size_t i = 0; i < kAppDurationBucketCount; ++i) {
    cumulative += figures.appDurationBuckets[i];
    const std::string bound =
        i < kAppDurationBuckets.size() ? SecondsText(kAppDurationBuckets[i]) : "+Inf";
    text.Sample(std::string(kAppDuration) + "_bucket", "le", bound, cumulative);
  }
  text.Sample(std::string(kAppDuration) + "_sum",
              SecondsText(std::chrono::nanoseconds(figures.appDurationSumNanoseconds)));
  text.Sample(std::string(kAppDuration) + "_count", cumulative);
}

}  // namespace

const std::array<std::string_view, kMessageModeKinds> kMessageModeLabels{"plain", "compatible",
                                                                         "safe"};
const std::array<std::string_view, kMessageRefusalKinds> kMessageRefusalLabels{
    "body_size",      "signature",     "timestamp",  "encrypt_type", "xml", "no_key",
    "plain_with_key", "msg_signature", "decryption", "app_id",       "busy"};

// Splits whole seconds from nanoseconds, pads the fraction to 9 digits and drops trailing zeros.
// 2'500'000'000 gives "2" and "500000000", which becomes "2.5". 10'000 gives "0" and "000010000",
// which becomes "0.00001". 1'000'000'000 leaves an empty fraction and gives "1".
std::string SecondsText(std::chrono::nanoseconds duration) {
  if (duration.count() < 0) throw std::invalid_argument("a negative duration");
  const auto nanoseconds = static_cast<std::uint64_t>(duration.count());
  std::string text = std::to_string(nanoseconds / 1'000'000'000);
  std::string fraction = std::to_string(nanoseconds % 1'000'000'000);
  fraction.insert(0, 9 - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

// Writes every family from `figures` alone, so the same snapshot always gives the same text;
// connectionsOpen is whatever the caller put there.
std::string RenderMetrics(const MetricsSnapshot& figures, std::string_view version) {
  std::string out;
  Exposition text(out);

  text.Family("wxhost_build_info", "gauge", "The version of this wxhost, as the value of its label.");
  text.Sample("wxhost_build_info", "version", version, 1);

  text.Family("wxhost_http_requests_total", "counter",
              "Requests answered, by the class of the answer's status.");
  // Index i is the class (i+1)xx: index 0 is "1xx" and index 4 is "5xx".
  for (std::size_t i = 0; i < figures.answersByClass.size(); ++i)
    text.Sample("wxhost_http_requests_total", "code", std::to_string(i + 1) + "xx",
                figures.answersByClass[i]);

  text.Family("wxhost_limit_answers_total", "counter",
              "Requests the server answered itself without reading them whole, by status: "
              "400 malformed, 408 too slow, 413 body too large, 431 headers too large, "
              "501 unknown transfer coding, 503 no room for the body.");
  // limitAnswers is indexed like kLimitStatuses, so index 2 is the count of 413 answers.
  for (std::size_t i = 0; i < kLimitStatuses.size(); ++i)
    text.Sample("wxhost_limit_answers_total", "code", std::to_string(kLimitStatuses[i]),
                figures.limitAnswers[i]);

  text.Family("wxhost_module_failures_total", "counter",
              "Requests the module did not answer with a reply that could be sent (each got a 500): "
              "error when IWHttpExecute failed, malformed_reply, unusable_reply.");
  for (std::size_t i = 0; i < kModuleFailureKinds; ++i)
    text.Sample("wxhost_module_failures_total", "reason", kModuleFailureNames[i],
                figures.moduleFailures[i]);

  text.Family("wxhost_connections_open", "gauge", "Client connections open now.");
  text.Sample("wxhost_connections_open", figures.connectionsOpen);

  text.Family("wxhost_connections_resting", "gauge",
              "Client connections waiting for their next request, holding no buffer.");
  text.Sample("wxhost_connections_resting", figures.connectionsResting);

  text.Family("wxhost_connections_accepted_total", "counter",
              "Client connections taken in to be served (those refused are counted apart).");
  text.Sample("wxhost_connections_accepted_total", figures.connectionsAccepted);

  text.Family("wxhost_connections_refused_total", "counter",
              "Client connections closed at once, by the cap reached: connection_cap "
              "(--max-connections), client_cap (--max-connections-per-client).");
  for (std::size_t i = 0; i < kConnectionRefusalKinds; ++i)
    text.Sample("wxhost_connections_refused_total", "reason", kRefusalNames[i],
                figures.connectionsRefused[i]);

  constexpr std::string_view kDuration = "wxhost_request_duration_seconds";
  text.Family(kDuration, "histogram",
              "Time from a request's last byte to its answer being ready to send.");
  std::uint64_t cumulative = 0;
  // Same cumulative scheme as the app histogram: the bucket past the last bound is +Inf, and its
  // running sum is the request count.
  for (std::size_t i = 0; i < kDurationBucketCount; ++i) {
    cumulative += figures.durationBuckets[i];
    const std::string bound =
        i < kRequestDurationBuckets.size() ? SecondsText(kRequestDurationBuckets[i]) : "+Inf";
    text.Sample(std::string(kDuration) + "_bucket", "le", bound, cumulative);
  }
  text.Sample(std::string(kDuration) + "_sum",
              SecondsText(std::chrono::nanoseconds(figures.durationSumNanoseconds)));
  text.Sample(std::string(kDuration) + "_count", cumulative);
  if (figures.forwarding) RenderMessageFigures(figures, text);
  return out;
}

namespace metrics {

// Status 204 goes to 204/100-1 = 1, the "2xx" slot. Anything outside 100..599 is not counted,
// which keeps the index within the five classes.
void CountAnswer(ThreadCounters& counters, unsigned status) {
  if (status >= 100 && status <= 599) counters.answersByClass[status / 100 - 1].Add();
}

// lower_bound finds the first bound not less than the duration, so a duration equal to a bound
// lands in that bucket. One beyond every bound gets index size(), the extra +Inf slot. A negative
// duration lands in bucket 0 and adds 0 to the sum.
void CountDuration(ThreadCounters& counters, std::chrono::nanoseconds duration) {
  // The first bucket whose bound holds it (a bound is inclusive, "less or equal").
  const auto bucket = std::lower_bound(kRequestDurationBuckets.begin(), kRequestDurationBuckets.end(),
                                       duration) -
                      kRequestDurationBuckets.begin();
  counters.durationBuckets[static_cast<std::size_t>(bucket)].Add();
  counters.durationSumNanoseconds.Add(static_cast<std::uint64_t>(std::max(duration.count(), std::int64_t{0})));
}

}  // namespace metrics

// Reads the calling thread's block itself instead of taking one, so a thread that was never
// attached counts nothing.
void CountAppDuration(std::chrono::nanoseconds duration) {
  metrics::ThreadCounters* counters = metrics::threadCounters;
  if (!counters) return;
  const auto bucket =
      std::lower_bound(kAppDurationBuckets.begin(), kAppDurationBuckets.end(), duration) -
      kAppDurationBuckets.begin();
  counters->appDurationBuckets[static_cast<std::size_t>(bucket)].Add();
  counters->appDurationSumNanoseconds.Add(
      static_cast<std::uint64_t>(std::max(duration.count(), std::int64_t{0})));
}

// The status is counted by class as any answer is. Only a status found in kLimitStatuses also
// counts in limitAnswers at the same index; any other status is counted by class alone.
void CountRefusedRequest(unsigned status) {
  metrics::ThreadCounters* counters = metrics::threadCounters;
  if (!counters) return;
  metrics::CountAnswer(*counters, status);
  const auto kind = std::find(kLimitStatuses.begin(), kLimitStatuses.end(), status);
  if (kind != kLimitStatuses.end())
    counters->limitAnswers[static_cast<std::size_t>(kind - kLimitStatuses.begin())].Add();
}

// One block per thread; each Counter starts at 0 through its member initializer.
ServerMetrics::ServerMetrics(unsigned threads)
    : threads_(threads), blocks_(std::make_unique<metrics::ThreadCounters[]>(threads)) {}

// Sets only the calling thread's pointer; a `thread` of threads_ or more throws before anything
// changes.
void ServerMetrics::AttachThread(unsigned thread) {
  if (thread >= threads_) throw std::out_of_range("no counter block for this thread");
  metrics::threadCounters = &blocks_[thread];
}

// Each counter is read once with a relaxed load while the threads go on counting, so the sums are
// not taken at one instant. A histogram's _count may, for instance, not match a sum read a moment
// apart.
MetricsSnapshot ServerMetrics::Snapshot() const {
  MetricsSnapshot sums;
  // Adds element by element; `total` and `counters` always have the same length, since both come
  // from the same constants.
  const auto addAll = [](auto& total, const auto& counters) {
    for (std::size_t i = 0; i < counters.size(); ++i) total[i] += counters[i].Read();
  };
  std::uint64_t rested = 0;
  std::uint64_t woken = 0;
  for (unsigned t = 0; t < threads_; ++t) {
    const metrics::ThreadCounters& block = blocks_[t];
    addAll(sums.answersByClass, block.answersByClass);
    addAll(sums.limitAnswers, block.limitAnswers);
    addAll(sums.moduleFailures, block.moduleFailures);
    sums.connectionsAccepted += block.connectionsAccepted.Read();
    addAll(sums.connectionsRefused, block.connectionsRefused);
    addAll(sums.durationBuckets, block.durationBuckets);
    sums.durationSumNanoseconds += block.durationSumNanoseconds.Read();
    for (std::size_t mode = 0; mode < kMessageModeKinds; ++mode)
      addAll(sums.messages[mode], block.messages[mode]);
    addAll(sums.messagesRefused, block.messagesRefused);
    addAll(sums.attempts, block.attempts);
    sums.retriesJoined += block.retriesJoined.Read();
    addAll(sums.appFailures, block.appFailures);
    addAll(sums.appDurationBuckets, block.appDurationBuckets);
    sums.appDurationSumNanoseconds += block.appDurationSumNanoseconds.Read();
    // A connection that rests or wakes while the blocks are read may be missed on one side:
    // the figure is off by those for a moment, and never below zero.
    woken += block.connectionsWoken.Read();
    rested += block.connectionsRested.Read();
  }
  // If a read caught 7 rests but 8 wakes, the unsigned difference would wrap to near 2^64; it is
  // shown as 0 instead.
  sums.connectionsResting = rested >= woken ? rested - woken : 0;
  return sums;
}

}  // namespace host
