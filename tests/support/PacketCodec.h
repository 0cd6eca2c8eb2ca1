// The packet codec's forms that only tests need: packets encoded into a vector of their own size,
// and decoded into a packet returned by value.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "wxpacket/Packet.h"

namespace wxpacket {

inline std::vector<std::uint8_t> Encode(const RequestPacket& request) {
  std::vector<std::uint8_t> out(EncodedSize(request));
  Encode(request, out);
  return out;
}

inline std::vector<std::uint8_t> Encode(const ReplyPacket& reply) {
  std::vector<std::uint8_t> out(EncodedSize(reply));
  Encode(reply, out);
  return out;
}

inline RequestPacket DecodeRequest(std::span<const std::uint8_t> in) {
  RequestPacket request;
  DecodeRequest(in, request);
  return request;
}

// What a module decodes from the packet of a request's views.
inline RequestPacket PacketOf(const RequestView& view) {
  std::vector<std::uint8_t> bytes(EncodedSize(view));
  Encode(view, bytes);
  return DecodeRequest(bytes);
}

inline ReplyPacket DecodeReply(std::span<const std::uint8_t> in) {
  ReplyPacket reply;
  DecodeReply(in, reply);
  return reply;
}

}  // namespace wxpacket
