// The platform's request handler: one decoded request packet in, one reply packet out.
// It knows nothing of buffers or the host; errors of the platform are thrown.
#pragma once

#include "platform/Packet.h"
#include "platform/Server.h"

namespace platform {

inline constexpr const char* kSessionCookie = "WXSESSION";

packet::ReplyPacket Dispatch(TServer& server, packet::RequestPacket request,
                             TIWApplication::Clock::time_point now);

}  // namespace platform
