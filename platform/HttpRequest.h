// The request as the platform hands it to handlers: the decoded packet, read-only.
#pragma once

#include <string>
#include <string_view>

#include "platform/Packet.h"

namespace platform {

class THttpRequest {
 public:
  THttpRequest() = default;
  explicit THttpRequest(packet::RequestPacket packet) : packet_(std::move(packet)) {}

  // For the platform: the packet that the next request is decoded into, reusing its memory.
  packet::RequestPacket& PacketToFill() { return packet_; }

  const packet::RequestPacket& Packet() const { return packet_; }
  const std::string& Method() const { return packet_.method; }
  const std::string& PathInfo() const { return packet_.path; }
  const std::string& Query() const { return packet_.query; }
  bool IsSecure() const { return packet_.tls; }
  // The client's address as the host resolved it (through its trusted proxies).
  const std::string& RemoteAddr() const { return packet_.remoteAddress; }
  bool IsPost() const { return packet_.method == "POST"; }

  // The first header of that name (ASCII letter case ignored), or empty.
  std::string_view Header(std::string_view name) const;
  // The first cookie of that exact name, or nullptr.
  const std::string* Cookie(std::string_view name) const;
  std::string_view UserAgent() const { return Header("User-Agent"); }

 private:
  packet::RequestPacket packet_;
};

}  // namespace platform
