// Any bytes as a request or reply packet: the decoders either return a packet that encodes back
// to the same bytes, or throw PacketError; they never read outside the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/Packet.h"

namespace {

// The packet that every input is also decoded into, as a thread of the module decodes request
// after request into one: it holds what the inputs before left in it.
platform::packet::RequestPacket& UsedPacket() {
  static platform::packet::RequestPacket packet;
  return packet;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::packet;
  // A copy of exactly `size` bytes, so AddressSanitizer sees any read past the end.
  std::vector<std::uint8_t> bytes(data, data + size);
  try {
    const RequestPacket request = DecodeRequest(bytes);
    const std::vector<std::uint8_t> again = Encode(request);
    if (again.size() > bytes.size() || std::memcmp(again.data(), bytes.data(), again.size()) != 0)
      std::abort();
    DecodeRequest(bytes, UsedPacket());
    if (!(UsedPacket() == request)) std::abort();
  } catch (const PacketError&) {
  }
  try {
    const ReplyPacket reply = DecodeReply(bytes);
    const std::vector<std::uint8_t> again = Encode(reply);
    if (again.size() > bytes.size() || std::memcmp(again.data(), bytes.data(), again.size()) != 0)
      std::abort();
  } catch (const PacketError&) {
  }
  return 0;
}
