/*
 * On POSIX, watches SIGINT and SIGTERM on the given loop and calls the handler for each one; the
 * source is ignored and Stopped does nothing.
 */
#include "host/server/StopSignals.h"

#include <boost/asio/signal_set.hpp>
#include <csignal>

namespace host {

struct StopSignals::Watch {
  Watch(boost::asio::io_context& loop, std::function<void()> onStop)
      : signals(loop, SIGINT, SIGTERM), handler(std::move(onStop)) {}

  void Wait() {
    signals.async_wait([this](const boost::system::error_code& error, int) {
      if (error) return;
      handler();
      // Re-armed after each signal so that a second one ends the grace.
      Wait();
    });
  }

  boost::asio::signal_set signals;
  std::function<void()> handler;
};

StopSignals::StopSignals(boost::asio::io_context& loop, Source, std::function<void()> onStop)
    : watch_(std::make_shared<Watch>(loop, std::move(onStop))) {
  watch_->Wait();
}

StopSignals::~StopSignals() = default;

void StopSignals::Stopped() {}

}  // namespace host
