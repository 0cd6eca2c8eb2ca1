/*
 * Runs the server until a signal stops it. RunServer builds the shared pieces, opens the listening
 * socket and starts a fixed number of threads on one io_context. The calling thread then waits on
 * a condition variable. The first SIGINT or SIGTERM stops the listener and asks every open
 * connection to stop, and the wait ends when no connection is left, the grace period has passed or
 * a second signal arrives. Only then is the io_context stopped and the threads joined.
 */
#include "host/Server.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>
#include <vector>

#include "host/ConnectionRegistry.h"
#include "host/DiagnosticLog.h"
#include "host/Listener.h"
#include "host/RequestHandler.h"

namespace host {
namespace {

namespace asio = boost::asio;

std::string EndpointText(const asio::ip::tcp::endpoint& endpoint) {
  const std::string address = endpoint.address().to_string();
  const std::string port = std::to_string(endpoint.port());
  return endpoint.address().is_v6() ? "[" + address + "]:" + port : address + ":" + port;
}

// An exception that escapes a handler ends run(); it is logged and run() is entered again. A
// thread leaves only when run() returns normally, on io.stop() or when there is no work left.
void RunIoContext(asio::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& error) {
      LogDiagnostic(std::string("unexpected failure in a server thread: ") + error.what());
    } catch (...) {
      LogDiagnostic("unexpected failure in a server thread");
    }
  }
}

}  // namespace

int RunServer(const ServeOptions& options, const WebModule& module) {
  // Destroyed after the io_context: sessions still queued there remove themselves from it.
  ConnectionRegistry registry(options.limits.maxConnections);
  const std::size_t replyCapacity = options.limits.replyCapacityBytes;
  // module is captured by reference and must outlive every request; this holds because every
  // thread is joined before RunServer returns.
  const RequestHandler handler([&module, replyCapacity](const platform::packet::RequestPacket& request) {
    return module.Execute(request, replyCapacity);
  });
  const ServerContext context{options.limits,          &handler,
                              &registry,               options.accessLog,
                              &options.trustedProxies, options.threads == 1};

  // The thread count is passed as the io_context's concurrency hint.
  asio::io_context io(static_cast<int>(options.threads));
  // Taken over before the port opens, so that a signal never finds the default action.
  asio::signal_set signals(io, SIGINT, SIGTERM);
  std::shared_ptr<Listener> listener;
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(options.bindAddress), options.port);
  try {
    // If creating the listener fails with a system error, such as a port already in use, the run
    // ends with status 1 before any thread starts.
    listener = std::make_shared<Listener>(io, endpoint, context);
  } catch (const boost::system::system_error& error) {
    std::cerr << "wxhost: cannot listen on " << EndpointText(endpoint) << ": " << error.code().message()
              << "\n";
    return 1;
  }
  std::cout << "listening on " << EndpointText(listener->LocalEndpoint()) << std::endl;

  std::mutex stopMutex;
  std::condition_variable stopChanged;
  int signalsReceived = 0;
  // The first signal starts the graceful stop; a second one ends the grace period at once.
  std::function<void(const boost::system::error_code&, int)> onSignal =
      [&](const boost::system::error_code& error, int) {
        if (error) return;
        bool first = false;
        {
          const std::lock_guard lock(stopMutex);
          // The counter is shared with the waiting thread, so it changes under the mutex;
          // notify_all comes after the lock is released.
          first = ++signalsReceived == 1;
        }
        stopChanged.notify_all();
        // Only the first signal stops the listener and the connections; a later one only wakes the
        // waiter so the grace period ends.
        if (first) {
          listener->Stop();
          registry.StopAll();
        }
        // A signal_set wait fires once, so the handler arms it again for the next signal.
        signals.async_wait(onSignal);
      };
  signals.async_wait(onSignal);
  listener->Start();

  std::vector<std::thread> threads;
  for (unsigned i = 0; i < options.threads; ++i) threads.emplace_back([&io] { RunIoContext(io); });

  {
    std::unique_lock lock(stopMutex);
    // Blocks until the first signal; the grace deadline is counted from that moment, not from
    // startup.
    stopChanged.wait(lock, [&] { return signalsReceived > 0; });
    const auto deadline = std::chrono::steady_clock::now() + options.limits.shutdownGrace;
    // Connections leave the registry as they close; a short poll is enough while stopping.
    while (registry.Count() > 0 && signalsReceived < 2 && std::chrono::steady_clock::now() < deadline)
      stopChanged.wait_for(lock, std::chrono::milliseconds(20));
  }
  // Connections still open are not waited for any longer: io.stop() ends the threads' run loops.
  if (const std::size_t open = registry.Count(); open > 0)
    LogDiagnostic("stopping with " + std::to_string(open) + " connection(s) still open");

  io.stop();
  for (auto& thread : threads) thread.join();
  // The listener is released only after every thread has joined, so no running handler can still
  // reach it.
  listener.reset();
  return 0;
}

}  // namespace host
