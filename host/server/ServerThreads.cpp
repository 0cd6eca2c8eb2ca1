/*
 * Keeps one single-threaded event loop per thread, hands the loops out in turn for new
 * connections, and keeps a recurring memory-release timer on each loop.
 */
#include "host/server/ServerThreads.h"

#include "host/base/Limits.h"
#include "host/net/RunLoop.h"
#include "host/server/FreeMemory.h"

namespace host {
namespace asio = boost::asio;

ServerThreads::ServerThreads(unsigned count) {
  // A count of zero still yields one loop, so First and the modulo in ForNextConnection always
  // have a loop.
  if (count == 0) count = 1;
  for (unsigned i = 0; i < count; ++i) {
    loops_.push_back(std::make_unique<Loop>());
    ScheduleMemoryCheck(*loops_.back());
  }
}

ServerThreads::~ServerThreads() {
  Stop();
  loops_.clear();
}

void ServerThreads::ScheduleMemoryCheck(Loop& loop) {
  loop.memoryCheck.expires_after(kFreeMemoryCheckPeriod);
  loop.memoryCheck.async_wait([&loop](const boost::system::error_code& error) {
    // An aborted wait, as when the timer goes with its loop, ends the chain.
    if (error) return;
    ReleaseFreeMemoryIfAsked();
    ScheduleMemoryCheck(loop);
  });
}

asio::io_context& ServerThreads::ForNextConnection() {
  asio::io_context& loop = loops_[next_]->context;
  // Round robin: with three loops, connections go to 0, 1, 2, 0.
  next_ = (next_ + 1) % loops_.size();
  return loop;
}

void ServerThreads::Start(ServerMetrics* metrics) {
  for (unsigned i = 0; i < loops_.size(); ++i)
    threads_.emplace_back([loop = &loops_[i]->context, metrics, i] {
      if (metrics) metrics->AttachThread(i);
      RunLoop(*loop, "a server thread");
    });
}

void ServerThreads::Stop() {
  for (auto& loop : loops_) loop->context.stop();
  for (auto& thread : threads_) thread.join();
  // Cleared so that Stop from the destructor joins nothing twice.
  threads_.clear();
}

}  // namespace host
