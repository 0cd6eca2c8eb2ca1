// What every connection of a running server shares; fixed before the first connection.
#pragma once

#include "host/BodyBudget.h"
#include "host/ConnectionRegistry.h"
#include "host/Limits.h"
#include "host/RequestHandler.h"
#include "host/TrustedProxies.h"

namespace host {

struct ServerContext {
  ServerLimits limits;
  const RequestHandler* handler = nullptr;
  ConnectionRegistry* registry = nullptr;
  bool accessLog = false;
  const TrustedProxies* trustedProxies = nullptr;
  BodyBudget* bodyBudget = nullptr;
};

}  // namespace host
