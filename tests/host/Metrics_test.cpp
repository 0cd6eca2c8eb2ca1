/*
 * Tests the metrics from counting to text: SecondsText's decimal form, RenderMetrics's Prometheus
 * text for a filled MetricsSnapshot, and the hooks that add to the counter block of the calling
 * thread. The ThreadCounting fixture attaches the test thread to block 0 of a two-thread
 * ServerMetrics and detaches it afterwards, and Snapshot adds the blocks up into the figures
 * compared. Hooks called on a thread with no block attached change nothing.
 */
#include "host/status/Metrics.h"

#include <gtest/gtest.h>

#include <thread>

#include "host/message/MessageVerification.h"

namespace {

using namespace std::chrono_literals;
using host::MetricsSnapshot;

// SecondsText writes nanoseconds as plain decimal seconds with no trailing zeros or exponent:
// 2500us is 0.0025, and 1'000'000'001ns keeps all nine fractional digits, 1.000000001.
TEST(Metrics, SecondsAreWrittenAsExactDecimals) {
  const struct {
    std::chrono::nanoseconds duration;
    const char* text;
  } cases[] = {
      {0ns, "0"},           {1ns, "0.000000001"},  {10us, "0.00001"},        {25us, "0.000025"},
      {2500us, "0.0025"},   {1s, "1"},             {2500ms, "2.5"},          {1'000'000'001ns, "1.000000001"},
      {86400s, "86400"},    {123456789ns, "0.123456789"},
  };
  for (const auto& c : cases) EXPECT_EQ(host::SecondsText(c.duration), c.text) << c.duration.count();
}

// Every family with its HELP and TYPE lines, labels, and the histogram's cumulative buckets,
// sum and count, for figures that differ from one another so that a swap shows.
TEST(Metrics, TheFiguresAreRenderedInThePrometheusTextFormat) {
  MetricsSnapshot figures;
  // The arrays are indexed as their labels are listed: answersByClass by 1xx to 5xx, limitAnswers
  // by 400, 408, 413, 431, 501, 503, moduleFailures by error, malformed_reply, unusable_reply, and
  // connectionsRefused by connection_cap then client_cap.
  figures.answersByClass = {1, 20, 3, 40, 5};
  figures.limitAnswers = {6, 7, 8, 9, 10, 11};
  figures.moduleFailures = {12, 13, 14};
  figures.connectionsOpen = 15;
  figures.connectionsResting = 19;
  figures.connectionsAccepted = 16;
  figures.connectionsRefused = {17, 18};
  // Eighteen slots, one per bound from 0.00001 to 2.5 seconds and a last one for beyond. The text
  // sums them: 2 in slot 1 and 1 in slot 2 show as 2 at 0.000025 and 3 at 0.00005, the 4 in slot
  // 16 lift le 2.5 to 7, and the 3 beyond make +Inf and the count 10.
  figures.durationBuckets = {0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 3};
  // Rendered as 15.00012 seconds, with the trailing zeros dropped.
  figures.durationSumNanoseconds = 15'000'120'000;
  const std::string expected =
      R"(# HELP wxhost_build_info The version of this wxhost, as the value of its label.
# TYPE wxhost_build_info gauge
wxhost_build_info{version="9.8.7"} 1
# HELP wxhost_http_requests_total Requests answered, by the class of the answer's status.
# TYPE wxhost_http_requests_total counter
wxhost_http_requests_total{code="1xx"} 1
wxhost_http_requests_total{code="2xx"} 20
wxhost_http_requests_total{code="3xx"} 3
wxhost_http_requests_total{code="4xx"} 40
wxhost_http_requests_total{code="5xx"} 5
# HELP wxhost_limit_answers_total Requests the server answered itself without reading them whole, by status: 400 malformed, 408 too slow, 413 body too large, 431 headers too large, 501 unknown transfer coding, 503 no room for the body.
# TYPE wxhost_limit_answers_total counter
wxhost_limit_answers_total{code="400"} 6
wxhost_limit_answers_total{code="408"} 7
wxhost_limit_answers_total{code="413"} 8
wxhost_limit_answers_total{code="431"} 9
wxhost_limit_answers_total{code="501"} 10
wxhost_limit_answers_total{code="503"} 11
# HELP wxhost_module_failures_total Requests the module did not answer with a reply that could be sent (each got a 500): error when IWHttpExecute failed, malformed_reply, unusable_reply.
# TYPE wxhost_module_failures_total counter
wxhost_module_failures_total{reason="error"} 12
wxhost_module_failures_total{reason="malformed_reply"} 13
wxhost_module_failures_total{reason="unusable_reply"} 14
# HELP wxhost_connections_open Client connections open now.
# TYPE wxhost_connections_open gauge
wxhost_connections_open 15
# HELP wxhost_connections_resting Client connections waiting for their next request, holding no buffer.
# TYPE wxhost_connections_resting gauge
wxhost_connections_resting 19
# HELP wxhost_connections_accepted_total Client connections taken in to be served (those refused are counted apart).
# TYPE wxhost_connections_accepted_total counter
wxhost_connections_accepted_total 16
# HELP wxhost_connections_refused_total Client connections closed at once, by the cap reached: connection_cap (--max-connections), client_cap (--max-connections-per-client).
# TYPE wxhost_connections_refused_total counter
wxhost_connections_refused_total{reason="connection_cap"} 17
wxhost_connections_refused_total{reason="client_cap"} 18
# HELP wxhost_request_duration_seconds Time from a request's last byte to its answer being ready to send.
# TYPE wxhost_request_duration_seconds histogram
wxhost_request_duration_seconds_bucket{le="0.00001"} 0
wxhost_request_duration_seconds_bucket{le="0.000025"} 2
wxhost_request_duration_seconds_bucket{le="0.00005"} 3
wxhost_request_duration_seconds_bucket{le="0.0001"} 3
wxhost_request_duration_seconds_bucket{le="0.00025"} 3
wxhost_request_duration_seconds_bucket{le="0.0005"} 3
wxhost_request_duration_seconds_bucket{le="0.001"} 3
wxhost_request_duration_seconds_bucket{le="0.0025"} 3
wxhost_request_duration_seconds_bucket{le="0.005"} 3
wxhost_request_duration_seconds_bucket{le="0.01"} 3
wxhost_request_duration_seconds_bucket{le="0.025"} 3
wxhost_request_duration_seconds_bucket{le="0.05"} 3
wxhost_request_duration_seconds_bucket{le="0.1"} 3
wxhost_request_duration_seconds_bucket{le="0.25"} 3
wxhost_request_duration_seconds_bucket{le="0.5"} 3
wxhost_request_duration_seconds_bucket{le="1"} 3
wxhost_request_duration_seconds_bucket{le="2.5"} 7
wxhost_request_duration_seconds_bucket{le="+Inf"} 10
wxhost_request_duration_seconds_sum 15.00012
wxhost_request_duration_seconds_count 10
)";
  // The build_info label takes the version passed to RenderMetrics.
  EXPECT_EQ(host::RenderMetrics(figures, "9.8.7"), expected);
}

// A server thread's counting: what each hook adds to which figure.
class ThreadCounting : public ::testing::Test {
 protected:
  // Gives the test thread block 0 of the two, so the hooks called here count into metrics_.
  void SetUp() override { metrics_.AttachThread(0); }
  void TearDown() override { host::metrics::threadCounters = nullptr; }  // this thread counts no more

  // Room for two threads' blocks; AttachThread accepts only an index below this count, as the last
  // test shows.
  host::ServerMetrics metrics_{2};
};

TEST_F(ThreadCounting, EachRefusedRequestCountsAsItsStatusAndItsClass) {
  for (const unsigned status : {400u, 408u, 408u, 413u, 431u, 501u, 503u, 503u, 503u})
    host::CountRefusedRequest(status);
  // A status the server answers by itself that is no limit counts only in its class.
  host::CountRefusedRequest(500);
  const MetricsSnapshot figures = metrics_.Snapshot();
  // 400 once, 408 twice, 413, 431 and 501 once, 503 three times; 500 has no slot here.
  EXPECT_EQ(figures.limitAnswers, (std::array<std::uint64_t, 6>{1, 2, 1, 1, 1, 3}));
  // 4xx gets 400, 408 twice, 413 and 431; 5xx gets 501, 503 three times and 500, so each class
  // holds 5.
  EXPECT_EQ(figures.answersByClass, (std::array<std::uint64_t, 5>{0, 0, 0, 5, 5}));
  // Answers the server gives by itself are not timed, so no bucket moves.
  EXPECT_EQ(figures.durationBuckets, decltype(figures.durationBuckets){});
}

// Bounds are inclusive: 10us lands in slot 0 and one nanosecond more in slot 1, 1ms in slot 6
// whose bound is 0.001, 2.5s in slot 16, and anything past that, up to an hour, in the last slot,
// 17.
TEST_F(ThreadCounting, ADurationGoesIntoTheFirstBucketWhoseBoundHoldsIt) {
  const struct {
    std::chrono::nanoseconds duration;
    std::size_t bucket;
  } cases[] = {
      {0ns, 0}, {10us, 0}, {10001ns, 1}, {25us, 1}, {999us, 6}, {1ms, 6}, {2500ms, 16},
      {2500000001ns, 17}, {1h, 17},
  };
  std::chrono::nanoseconds sum{};
  for (const auto& c : cases) {
    // Comparing snapshots taken before and after each call isolates the one slot that call moved,
    // whatever the earlier cases left.
    const MetricsSnapshot before = metrics_.Snapshot();
    // CountDuration is handed the thread's block directly, so dereferencing it relies on SetUp
    // having attached one.
    host::metrics::CountDuration(*host::metrics::threadCounters, c.duration);
    const MetricsSnapshot after = metrics_.Snapshot();
    for (std::size_t i = 0; i < after.durationBuckets.size(); ++i)
      EXPECT_EQ(after.durationBuckets[i] - before.durationBuckets[i], i == c.bucket ? 1u : 0u)
          << c.duration.count() << " ns, bucket " << i;
    sum += c.duration;
  }
  EXPECT_EQ(metrics_.Snapshot().durationSumNanoseconds, static_cast<std::uint64_t>(sum.count()));
}

TEST_F(ThreadCounting, ServedRequestsModuleFailuresAndConnections) {
  // CountServed counts each answer by its status class and also times it, so four served requests
  // put four counts across the buckets.
  host::CountServed(200, host::RequestComplete());
  host::CountServed(204, host::RequestComplete());
  host::CountServed(302, host::RequestComplete());
  host::CountServed(500, host::RequestComplete());
  host::CountModuleFailure(host::ModuleFailure::Error);
  host::CountModuleFailure(host::ModuleFailure::UnusableReply);
  host::CountModuleFailure(host::ModuleFailure::UnusableReply);
  host::CountConnectionAccepted();
  host::CountConnectionRefused(host::ConnectionRefusal::ClientCap);
  const MetricsSnapshot figures = metrics_.Snapshot();
  // 200 and 204 make two 2xx, 302 makes one 3xx, and 500 makes one 5xx.
  EXPECT_EQ(figures.answersByClass, (std::array<std::uint64_t, 5>{0, 2, 1, 0, 1}));
  std::uint64_t timed = 0;
  for (const auto count : figures.durationBuckets) timed += count;
  EXPECT_EQ(timed, 4u);
  // Failures by reason: one error, no malformed_reply, two unusable_reply.
  EXPECT_EQ(figures.moduleFailures, (std::array<std::uint64_t, 3>{1, 0, 2}));
  EXPECT_EQ(figures.connectionsAccepted, 1u);
  EXPECT_EQ(figures.connectionsRefused, (std::array<std::uint64_t, 2>{0, 1}));
  EXPECT_EQ(figures.limitAnswers, decltype(figures.limitAnswers){});
}

TEST(Metrics, TheThreadsCountsAreAddedUpAndAThreadWithoutABlockCountsNothing) {
  host::ServerMetrics metrics(2);
  constexpr int kEach = 10'000;
  // Each server thread attaches its own block, counts kEach answers of one status, then detaches
  // before it ends.
  const auto serve = [&metrics](unsigned thread, unsigned status) {
    metrics.AttachThread(thread);
    for (int i = 0; i < kEach; ++i) host::CountServed(status, host::RequestComplete());
    host::metrics::threadCounters = nullptr;  // this thread counts no more
  };
  std::thread first(serve, 0, 200);
  std::thread second(serve, 1, 404);
  // A thread that is never attached has no block, so its served answers, its connection and its
  // refused 431 all vanish, which the totals below check.
  std::thread outsider([] {
    EXPECT_EQ(host::metrics::threadCounters, nullptr);
    for (int i = 0; i < kEach; ++i) host::CountServed(200, host::RequestComplete());
    host::CountConnectionAccepted();
    host::CountRefusedRequest(431);
  });
  first.join();
  second.join();
  outsider.join();
  const MetricsSnapshot figures = metrics.Snapshot();
  // Only the two attached threads' answers appear: kEach 2xx from block 0 and kEach 4xx from block
  // 1, added up by Snapshot.
  EXPECT_EQ(figures.answersByClass, (std::array<std::uint64_t, 5>{0, kEach, 0, kEach, 0}));
  EXPECT_EQ(figures.connectionsAccepted, 0u);
  EXPECT_EQ(figures.limitAnswers, decltype(figures.limitAnswers){});
  // Two blocks take indexes 0 and 1, so 2 is out of range.
  EXPECT_THROW(metrics.AttachThread(2), std::out_of_range);
}

}  // namespace

namespace {

// With forwarding on, the message figures follow the server's: each hook adds to its own sample,
// and the labels of modes and refusals are host/message's names, in its order.
TEST_F(ThreadCounting, MessageFiguresAreShownWithForwardingOnly) {
  using host::message::MessageMode;
  using host::message::Refusal;
  // The mode and refusal hooks take indexes: the position of the host/message enum value.
  host::CountMessage(static_cast<std::size_t>(MessageMode::Safe), host::MessageOutcome::Late);
  host::CountMessage(static_cast<std::size_t>(MessageMode::Plain), host::MessageOutcome::Reply);
  host::CountMessage(static_cast<std::size_t>(MessageMode::Plain), host::MessageOutcome::Reply);
  host::CountMessageRefused(static_cast<std::size_t>(Refusal::AppId));
  host::CountAttempt(host::AttemptAnswer::Silent);
  host::CountRetryJoined();
  host::CountAppFailure(host::AppFailure::NotXml);
  // 3ms falls at or below the 0.005 bound; 20s is past the 15 bound and counts only at +Inf,
  // giving a sum of 20.003 and a count of 2.
  host::CountAppDuration(3ms);
  host::CountAppDuration(20s);
  MetricsSnapshot figures = metrics_.Snapshot();
  // With forwarding off in the snapshot, RenderMetrics writes no message family at all.
  EXPECT_EQ(host::RenderMetrics(figures, "1").find("wxhost_messages_total"), std::string::npos);
  // Setting forwarding on this copy of the snapshot is enough to render the same counts with the
  // message families.
  figures.forwarding = true;
  const std::string text = host::RenderMetrics(figures, "1");
  for (const std::string_view line :
       {"wxhost_messages_total{mode=\"safe\",outcome=\"late\"} 1\n",
        "wxhost_messages_total{mode=\"plain\",outcome=\"reply\"} 2\n",
        "wxhost_messages_total{mode=\"compatible\",outcome=\"reply\"} 0\n",
        "wxhost_messages_refused_total{reason=\"app_id\"} 1\n",
        "wxhost_messages_refused_total{reason=\"busy\"} 0\n",
        "wxhost_message_attempts_total{answer=\"silent\"} 1\n",
        "wxhost_message_retries_joined_total 1\n",
        "wxhost_app_failures_total{cause=\"not_xml\"} 1\n",
        "wxhost_app_duration_seconds_bucket{le=\"0.001\"} 0\n",
        "wxhost_app_duration_seconds_bucket{le=\"0.005\"} 1\n",
        "wxhost_app_duration_seconds_bucket{le=\"15\"} 1\n",
        "wxhost_app_duration_seconds_bucket{le=\"+Inf\"} 2\n",
        "wxhost_app_duration_seconds_sum 20.003\n", "wxhost_app_duration_seconds_count 2\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // Each label array must list host/message's names at the enum's positions, or a hook's index
  // would be shown under another name.
  for (std::size_t i = 0; i < host::message::kMessageModes; ++i)
    EXPECT_EQ(host::kMessageModeLabels[i],
              host::message::MessageModeName(static_cast<MessageMode>(i)));
  for (std::size_t i = 0; i < host::message::kRefusals; ++i)
    EXPECT_EQ(host::kMessageRefusalLabels[i], host::message::RefusalName(static_cast<Refusal>(i)));
  // The refusal labels hold one entry more than host/message has refusals.
  EXPECT_EQ(host::kMessageRefusalLabels.size(), host::message::kRefusals + 1);
}

}  // namespace
