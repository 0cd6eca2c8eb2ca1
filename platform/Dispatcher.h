// The platform's request handler: one decoded request packet in, one reply packet out.
// It knows nothing of buffers or the host; errors of the platform are thrown.
#pragma once

#include "platform/RequestWorkspace.h"
#include "platform/Server.h"

namespace platform {

inline constexpr const char* kSessionCookie = "WXSESSION";

// Serves workspace.request; the reply is left in workspace.reply.
void Dispatch(TServer& server, TRequestWorkspace& workspace, TIWApplication::Clock::time_point now);

}  // namespace platform
