/*
 * Runs the server from its options. It builds the shared registry, byte budgets, request handler
 * and context, then the threads and stop signals, opens the listeners and the optional status
 * endpoint, and starts them all. The calling thread then waits on a condition variable for a stop
 * request and drains open connections within the shutdown grace. It tears things down so that the
 * loops stop before the status server and listeners are released.
 */
#include "host/server/Server.h"

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "host/base/DiagnosticLog.h"
#include "host/base/Limits.h"
#include "host/bridge/RequestHandler.h"
#include "host/forward/MessageGate.h"
#include "host/http/ByteBudget.h"
#include "host/net/Peer.h"
#include "host/net/SocketErrorText.h"
#include "host/server/ConnectionRegistry.h"
#include "host/server/FreeMemory.h"
#include "host/server/Listener.h"
#include "host/server/ServerThreads.h"
#include "host/server/StopSignals.h"
#include "host/status/Metrics.h"
#include "host/status/StatusServer.h"

namespace host {
namespace {

namespace asio = boost::asio;

// The listeners asked for; an empty list after a message on stderr when one cannot listen.
std::vector<std::shared_ptr<Listener>> OpenListeners(ServerThreads& threads,
                                                     const ServeOptions& options,
                                                     const ServerContext& context) {
  // Any failure returns an empty list, so listeners already made, such as the TCP one, are
  // destroyed with it.
  std::vector<std::shared_ptr<Listener>> listeners;
  if (options.listenTcp) {
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(options.bindAddress),
                                           options.port);
    try {
      listeners.push_back(std::make_shared<Listener>(threads, endpoint, context));
    } catch (const boost::system::system_error& error) {
      std::cerr << "wxhost: cannot listen on " << EndpointText(StreamEndpoint(endpoint)) << ": "
                << SocketErrorText(error.code()) << "\n";
      return {};
    }
  }
#ifndef _WIN32
  if (!options.unixSocket.empty()) {
    const std::string where = "unix:" + options.unixSocket;
    try {
      listeners.push_back(std::make_shared<Listener>(
          threads, UnixSocketSettings{options.unixSocket, options.socketMode, options.socketGroup},
          context));
    } catch (const boost::system::system_error& error) {
      std::cerr << "wxhost: cannot listen on " << where << ": " << SocketErrorText(error.code()) << "\n";
      return {};
    } catch (const SocketFileError& error) {
      std::cerr << "wxhost: cannot listen on " << where << ": " << error.what() << "\n";
      return {};
    }
  }
#endif
  return listeners;
}

// The status endpoint, or none when it is off or cannot listen (then `failed`, after a message on
// stderr); with the figures of messages when forwarding is on.
std::unique_ptr<StatusServer> OpenStatusServer(const ServeOptions& options,
                                               const ServerMetrics& metrics,
                                               const ConnectionRegistry& registry, bool forwarding,
                                               bool& failed) {
  failed = false;
  if (!options.status) return nullptr;
  const StatusAddress& address = *options.status;
  // The render lambda holds metrics and registry by reference; both outlive the status server,
  // which RunServer resets first.
  auto render = [&metrics, &registry, forwarding] {
    MetricsSnapshot figures = metrics.Snapshot();
    figures.connectionsOpen = registry.Count();
    figures.forwarding = forwarding;
    return RenderMetrics(figures, WXHOST_VERSION);
  };
  // An IPv6 address is bracketed for the message, so ::1 on port 9100 reads [::1]:9100.
  const std::string host = address.address.find(':') == std::string::npos
                               ? address.address
                               : "[" + address.address + "]";
  const std::string where = address.unixSocket.empty() ? host + ":" + std::to_string(address.port)
                                                       : "unix:" + address.unixSocket;
  try {
    return std::make_unique<StatusServer>(address, std::move(render));
  } catch (const boost::system::system_error& error) {
    std::cerr << "wxhost: cannot serve the status on " << where << ": " << SocketErrorText(error.code())
              << "\n";
#ifndef _WIN32
  } catch (const SocketFileError& error) {
    std::cerr << "wxhost: cannot serve the status on " << where << ": " << error.what() << "\n";
#endif
  }
  // Reached only after one of the catches printed its message.
  failed = true;
  return nullptr;
}

}  // namespace

int RunServer(const ServeOptions& options, const WebModule& module, ServerSupervisor* supervisor,
              forward::MessageGate* messages) {
  ReturnFreePagesPromptly();
  // Destroyed after the server's loops: sessions still queued there remove themselves from them.
  ConnectionRegistry registry(options.limits.maxConnections,
                              options.limits.maxConnectionsPerClient);
  // Each budget is one total shared by every connection through the context.
  ByteBudget bodyBudget(options.limits.maxBodyBytesTotal);
  ByteBudget waitingAnswerBudget(options.limits.maxWaitingAnswerBytesTotal);
  const std::size_t replyCapacity = options.limits.replyCapacityBytes;
  // Every request goes to the module with the same reply capacity.
  const RequestHandler handler(
      [&module, replyCapacity](const wxpacket::RequestView& request, wxpacket::ReplyPacket& reply) {
        module.Execute(request, replyCapacity, reply);
      });
  // The figures are kept only for the status endpoint.
  std::optional<ServerMetrics> metrics;
  // Made with the thread count, matching the index each thread attaches with.
  if (options.status) metrics.emplace(options.threads);
  const ServerContext context{options.limits,
                              &handler,
                              &registry,
                              options.accessLog,
                              &options.trustedProxies,
                              &bodyBudget,
                              &waitingAnswerBudget,
                              messages};

  // The threads come before the signals, which run on the first loop.
  ServerThreads threads(options.threads);
  std::mutex stopMutex;
  std::condition_variable stopChanged;
  // Counted under stopMutex and read by the wait below. The first request stops accepting and asks
  // every connection to stop; later ones only wake the wait.
  int signalsReceived = 0;
  std::vector<std::shared_ptr<Listener>> listenersToStop;
  // The first request to stop starts the graceful stop; a second one ends the grace period at
  // once. Taken over before the port opens, so that a signal never finds the default action.
  const StopSignals::Source stopSource =
      supervisor ? StopSignals::Source::ServiceManager : StopSignals::Source::Console;
  // The handler runs on the first loop, which runs only from threads.Start on, so listenersToStop
  // is filled by the time it runs.
  StopSignals stopSignals(threads.First(), stopSource, [&] {
    bool first = false;
    {
      const std::lock_guard lock(stopMutex);
      first = ++signalsReceived == 1;
    }
    stopChanged.notify_all();
    if (first) {
      for (const auto& listener : listenersToStop) listener->Stop();
      registry.StopAll();
    }
  });
  std::vector<std::shared_ptr<Listener>> listeners = OpenListeners(threads, options, context);
  // With no listener, the stop signals and threads are torn down and 1 is returned before anything
  // runs.
  if (listeners.empty()) return 1;
  bool statusFailed = false;
  std::unique_ptr<StatusServer> status =
      metrics ? OpenStatusServer(options, *metrics, registry, messages != nullptr, statusFailed)
              : nullptr;
  if (statusFailed) return 1;
  std::vector<std::string> addresses;
  for (const auto& listener : listeners) {
    addresses.push_back(EndpointText(listener->LocalEndpoint()));
    // endl flushes, so the address shows at once even when stdout is a pipe.
    std::cout << "listening on " << addresses.back() << std::endl;
  }
  if (status) std::cout << "status on " << EndpointText(status->LocalEndpoint()) << std::endl;
  if (messages) std::cout << "forwarding messages to " << messages->AppOrigin() << std::endl;

  // Set before Start so that a stop can reach each listener.
  listenersToStop = listeners;
  for (const auto& listener : listeners) listener->Start();
  if (status) status->Start();

  // Only now do the loops run, and with them accepting, status scrapes and signal handling.
  threads.Start(metrics ? &*metrics : nullptr);
  if (supervisor) supervisor->Listening(addresses);

  {
    std::unique_lock lock(stopMutex);
    stopChanged.wait(lock, [&] { return signalsReceived > 0; });
    // The grace is counted from the first request to stop, not from the start.
    const auto deadline = std::chrono::steady_clock::now() + options.limits.shutdownGrace;
    // Connections leave the registry as they close; a short poll is enough while stopping.
    while (registry.Count() > 0 && signalsReceived < 2 &&
           std::chrono::steady_clock::now() < deadline) {
      if (supervisor)
        supervisor->Draining(registry.Count(),
                             std::chrono::duration_cast<std::chrono::milliseconds>(
                                 deadline - std::chrono::steady_clock::now()));
      stopChanged.wait_for(lock, kStopPollInterval);
    }
  }
  // Connections still open here are logged and then left with their loops as those stop.
  if (const std::size_t open = registry.Count(); open > 0)
    LogDiagnostic("stopping with " + std::to_string(open) + " connection(s) still open");

  // The loops stop before the status server and listeners go, and the registry, declared first, is
  // destroyed last.
  threads.Stop();
  // Scrapes are answered through the grace period; the figures go with the server.
  status.reset();
  // A Unix-domain socket's file goes with its listener.
  listenersToStop.clear();
  // Both vectors held each listener, so both are cleared for it to go.
  listeners.clear();
  // Lets a closing Windows console end the process; there is nothing to do on POSIX.
  stopSignals.Stopped();
  return 0;
}

}  // namespace host
