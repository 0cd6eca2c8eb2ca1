// What the status endpoint's counting adds to each request on a server thread: the time taken
// when a request is complete and the count of its answer and duration, with the figures kept
// (--status) and without (each hook finds no counter block and returns).
#include <benchmark/benchmark.h>

#include "host/status/Metrics.h"

namespace {

void ServedRequest(benchmark::State& state, bool kept) {
  host::ServerMetrics metrics(1);
  if (kept) metrics.AttachThread(0);
  for (auto _ : state) {
    const auto completed = host::RequestComplete();
    benchmark::DoNotOptimize(completed);
    host::CountServed(200, completed);
  }
  host::metrics::threadCounters = nullptr;  // this thread counts no more
  benchmark::DoNotOptimize(metrics.Snapshot());
}

void BM_ServedRequestWithStatus(benchmark::State& state) { ServedRequest(state, true); }
void BM_ServedRequestWithoutStatus(benchmark::State& state) { ServedRequest(state, false); }
BENCHMARK(BM_ServedRequestWithStatus);
BENCHMARK(BM_ServedRequestWithoutStatus);

// The time of a scrape: adding up the blocks of 64 threads and writing the text.
void BM_Scrape(benchmark::State& state) {
  host::ServerMetrics metrics(64);
  for (auto _ : state) benchmark::DoNotOptimize(host::RenderMetrics(metrics.Snapshot(), "1.0.0"));
}
BENCHMARK(BM_Scrape);

}  // namespace
