// What every connection of a running server shares; fixed before the first connection.
#pragma once

#include "host/base/Limits.h"
#include "host/bridge/RequestHandler.h"
#include "host/forward/MessageGate.h"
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
  // Forwarding of messages (docs/messages.md); none when it is not configured.
  forward::MessageGate* messages = nullptr;
};

}  // namespace host
