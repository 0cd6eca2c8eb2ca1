// What every connection of a running server shares; fixed before the first connection.
#pragma once

#include "host/ConnectionRegistry.h"
#include "host/Limits.h"
#include "host/RequestHandler.h"

namespace host {

struct ServerContext {
  ServerLimits limits;
  const RequestHandler* handler = nullptr;
  ConnectionRegistry* registry = nullptr;
  bool accessLog = false;
};

}  // namespace host
