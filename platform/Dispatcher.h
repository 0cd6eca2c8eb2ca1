// The platform's request handler: one decoded request packet in, one reply packet out.
// It knows nothing of buffers or the host; errors of the platform are thrown.
#pragma once

#include <string>

#include "platform/HttpReply.h"
#include "platform/HttpRequest.h"
#include "wxpacket/Packet.h"
#include "platform/Server.h"
#include "rtl/Classes.h"

namespace platform {

inline constexpr const char* kSessionCookie = "WXSESSION";

// One request, its reply and what serving it needs. A thread keeps one for request after request
// (PerThread.h), so that each reuses the memory of the one before.
struct TRequestWorkspace {
  THttpRequest request;
  THttpReply reply;
  std::string path;          // the decoded URL path
  std::string sessionId;     // the session cookie's value, as the session store looks it up
  rtl::String pathname;      // the file path handed to the handler
  rtl::TStringList params;   // the handler's parameters
  rtl::String line;          // a parameter line being made
};

// Serves workspace.request; the reply is left in workspace.reply.
void Dispatch(TServer& server, TRequestWorkspace& workspace, TIWApplication::Clock::time_point now);

packet::ReplyPacket Dispatch(TServer& server, packet::RequestPacket request,
                             TIWApplication::Clock::time_point now);

}  // namespace platform
