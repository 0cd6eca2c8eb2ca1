// The server's threads, each with an event loop of its own. A connection stays on the loop that
// accepted it until it closes: its handlers never overlap, so they need no strand, and the threads
// share no queue or lock while they serve requests.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <thread>
#include <vector>

#include "host/status/Metrics.h"

namespace host {

class ServerThreads {
 public:
  explicit ServerThreads(unsigned count);
  // Stops and joins the threads if Stop was not called; then the loops go, each with the handlers
  // still queued on it.
  ~ServerThreads();
  ServerThreads(const ServerThreads&) = delete;
  ServerThreads& operator=(const ServerThreads&) = delete;

  // The first thread's loop, which also runs the listeners and the signal handling.
  boost::asio::io_context& First() { return loops_.front()->context; }
  // The loop of the thread whose turn it is to take a connection. Called only from the listeners'
  // handlers, which all run on the first loop.
  boost::asio::io_context& ForNextConnection();

  // `metrics` is null when the figures are not kept.
  void Start(ServerMetrics* metrics);
  // Stops every loop and waits for its thread.
  void Stop();

 private:
  struct Loop {
    // Run by one thread only, and Asio is told so.
    boost::asio::io_context context{1};
    // Every kFreeMemoryCheckPeriod the thread gives back memory freed by large requests and by
    // connections waiting for their next request, which with mimalloc only it can give back. The timer also keeps
    // the loop running while it has no connection, and makes the loop's descriptors at once
    // rather than with its first connection.
    boost::asio::steady_timer memoryCheck{context};
  };

  static void ScheduleMemoryCheck(Loop& loop);

  std::vector<std::unique_ptr<Loop>> loops_;
  std::vector<std::thread> threads_;
  std::size_t next_ = 0;
};

}  // namespace host
