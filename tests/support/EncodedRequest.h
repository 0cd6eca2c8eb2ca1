// A request packet as the platform reads it: encoded as a host sends it, and decoded into views of
// those bytes, which are kept as long as the request is.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Dispatcher.h"
#include "platform/HttpRequest.h"
#include "wxpacket/Packet.h"

namespace test_support {

class EncodedRequest {
 public:
  explicit EncodedRequest(const wxpacket::RequestPacket& packet)
      : bytes_(wxpacket::EncodedSize(packet)) {
    wxpacket::Encode(packet, bytes_);
    request_.Decode(bytes_);
  }
  EncodedRequest(const EncodedRequest&) = delete;
  EncodedRequest& operator=(const EncodedRequest&) = delete;

  platform::THttpRequest& Request() { return request_; }

 private:
  std::vector<std::uint8_t> bytes_;
  platform::THttpRequest request_;
};

// Serves one request packet as the hosting entry does, in a workspace of its own.
inline wxpacket::ReplyPacket DispatchPacket(platform::TServer& server,
                                            const wxpacket::RequestPacket& packet,
                                            platform::TIWApplication::Clock::time_point now) {
  std::vector<std::uint8_t> bytes(wxpacket::EncodedSize(packet));
  wxpacket::Encode(packet, bytes);
  platform::TRequestWorkspace workspace;
  workspace.request.Decode(bytes);
  platform::Dispatch(server, workspace, now);
  return workspace.reply.Release();
}

}  // namespace test_support
