// What every connection of a running server shares; fixed before the first connection.
#pragma once

#include "host/base/Limits.h"
#include "host/bridge/RequestHandler.h"
#include "host/http/ByteBudget.h"
#include "host/http/TrustedProxies.h"
#include "host/server/ConnectionRegistry.h"

namespace host {

struct ServerContext {
  ServerLimits limits;
  const RequestHandler* handler = nullptr;
  ConnectionRegistry* registry = nullptr;
  bool accessLog = false;
  const TrustedProxies* trustedProxies = nullptr;
  ByteBudget* bodyBudget = nullptr;
  ByteBudget* waitingAnswerBudget = nullptr;
};

}  // namespace host
