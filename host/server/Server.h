// The running server: threads, listener, signals and the graceful stop.
#pragma once

#include "host/server/ServeOptions.h"
#include "host/bridge/WebModule.h"

namespace host {

// Serves until SIGINT or SIGTERM, then stops accepting, lets the requests in flight finish
// (within the shutdown grace) and returns 0. Returns 1 when the address cannot be used.
int RunServer(const ServeOptions& options, const WebModule& module);

}  // namespace host
