// Any bytes as a request or reply packet: the decoders either return a packet that encodes back
// to the same bytes, or throw PacketError; they never read outside the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "wxpacket/Packet.h"
#include "tests/support/PacketCodec.h"

namespace {

// The packet that every input is also decoded into, as a thread of the module decodes request
// after request into one: it holds what the inputs before left in it.
wxpacket::RequestPacket& UsedPacket() {
  static wxpacket::RequestPacket packet;
  return packet;
}

// The same for the decoding into views, which the module serves requests from.
wxpacket::RequestView& UsedView() {
  static wxpacket::RequestView view;
  return view;
}

// The views show the same fields as the packet, and lie inside the bytes they were decoded from.
bool ViewShows(const wxpacket::RequestView& v, const wxpacket::RequestPacket& p,
               const std::vector<std::uint8_t>& bytes) {
  const auto inside = [&](std::string_view s) {
    const auto* begin = reinterpret_cast<const char*>(bytes.data());
    return s.empty() || (s.data() >= begin && s.data() + s.size() <= begin + bytes.size());
  };
  const auto same = [&](std::string_view s, const std::string& t) { return inside(s) && s == t; };
  const auto samePairs = [&](const auto& views, const auto& pairs) {
    if (views.size() != pairs.size()) return false;
    for (std::size_t i = 0; i < views.size(); ++i)
      if (!same(views[i].name, pairs[i].name) || !same(views[i].value, pairs[i].value)) return false;
    return true;
  };
  if (v.files.size() != p.files.size()) return false;
  for (std::size_t i = 0; i < v.files.size(); ++i)
    if (!same(v.files[i].field, p.files[i].field) || !same(v.files[i].fileName, p.files[i].fileName) ||
        !same(v.files[i].contentType, p.files[i].contentType) ||
        !same(v.files[i].content, p.files[i].content))
      return false;
  return same(v.method, p.method) && same(v.path, p.path) && same(v.query, p.query) &&
         same(v.protocol, p.protocol) && same(v.remoteAddress, p.remoteAddress) &&
         v.tls == p.tls && samePairs(v.headers, p.headers) && samePairs(v.cookies, p.cookies) &&
         samePairs(v.queryFields, p.queryFields) && samePairs(v.formFields, p.formFields) &&
         same(v.body, p.body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace wxpacket;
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
  // The views decode exactly what the packet does: the same fields, or a PacketError.
  bool decoded = false;
  RequestPacket request;
  try {
    request = DecodeRequest(bytes);
    decoded = true;
  } catch (const PacketError&) {
  }
  try {
    DecodeRequest(bytes, UsedView());
    if (!decoded || !ViewShows(UsedView(), request, bytes)) std::abort();
  } catch (const PacketError&) {
    if (decoded) std::abort();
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
