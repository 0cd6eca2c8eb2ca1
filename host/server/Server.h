// The running server: threads, listener, signals and the graceful stop.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "host/forward/MessageGate.h"
#include "host/server/ServeOptions.h"
#include "host/bridge/WebModule.h"

namespace host {

// Whoever runs the server instead of a console: the Windows service manager, which asks it to
// stop through StopSignals::RequestStop and is told how its start and its stop go.
class ServerSupervisor {
 public:
  virtual ~ServerSupervisor() = default;
  // Every listener listens (at these addresses); requests are taken from now on.
  virtual void Listening(const std::vector<std::string>& addresses) = 0;
  // A stop was asked for and requests in flight are finishing: called every kStopPollInterval
  // while connections are open and the grace lasts, with the time left of it.
  virtual void Draining(std::size_t openConnections, std::chrono::milliseconds graceLeft) = 0;
};

// Serves until SIGINT or SIGTERM (or what the supervisor passes on), then stops accepting, lets
// the requests in flight finish (within the shutdown grace) and returns 0. Returns 1 when the
// address cannot be used. Without a supervisor the console's requests to stop are taken. With
// `messages` (MessageForwarding.h), message POSTs go to that gate first; it must outlive the call.
int RunServer(const ServeOptions& options, const WebModule& module,
              ServerSupervisor* supervisor = nullptr, forward::MessageGate* messages = nullptr);

}  // namespace host
