// The host's request reading: raw bytes from a client, as a stream handed out in chunks, go
// through the same parser, limits and framing rules as in wxhost, fed the way a connection feeds
// it. While it waits for more, the unread bytes stay below the header limit (body bytes are
// taken as they come). Every request read is converted into a request packet that must survive
// the packet format and carry exactly the fields of the request's header section, none of its
// trailer; its headers, sent back as a reply's headers, must either be refused or make a
// response that reads back with the same fields.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/write.hpp>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "host/bridge/ReplyConversion.h"
#include "tests/host/ResponseReading.h"
#include "host/bridge/RequestConversion.h"
#include "host/http/RequestParser.h"
#include "tests/support/PacketCodec.h"

namespace {

namespace asio = boost::asio;
namespace http = host::http;

std::size_t Count(std::string_view text, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

// The header section of the request whose bytes start `stream`: after the empty lines skipped
// before it, up to the first empty line. Field values hold no line breaks (folding is refused),
// so each line of it is the request line or one field.
std::string_view HeaderSectionOf(std::string_view stream) {
  while (stream.starts_with("\r\n")) stream.remove_prefix(2);
  const std::size_t end = stream.find("\r\n\r\n");
  if (end == std::string_view::npos) std::abort();  // a request was read without one
  return stream.substr(0, end + 4);
}

void CheckRequest(const host::ParsedRequest& request, std::string_view headerSection) {
  const auto packet = host::ToRequestPacket(request, "127.0.0.1");
  // One line per field, besides the request line and the empty line: no trailer field is among them.
  if (packet.headers.size() != Count(headerSection, "\r\n") - 2) std::abort();
  for (const auto& header : packet.headers)
    if (headerSection.find("\r\n" + header.name + ":") == std::string_view::npos) std::abort();
  if (wxpacket::DecodeRequest(wxpacket::Encode(packet)) != packet) std::abort();
  if (packet.path.find('?') != std::string::npos) std::abort();
  if (request.message.method() != http::verb::post && !packet.formFields.empty()) std::abort();

  wxpacket::ReplyPacket reply;
  reply.headers = packet.headers;
  reply.body = packet.body;
  host::HttpResponse response;
  try {
    response = host::testing::ToResponse(reply, host::ResponseFraming{});
  } catch (const host::UnusableReply&) {
    return;
  }
  std::ostringstream text;
  text << response;
  http::response_parser<http::string_body> parser;
  parser.eager(true);
  boost::beast::error_code error;
  const std::string serialized = text.str();
  parser.put(asio::buffer(serialized), error);
  if (error || !parser.is_done()) std::abort();
  if (parser.get().body() != packet.body) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks how the bytes arrive: all at once, or in small pieces.
  const std::size_t chunk = data[0] == 0 ? size : data[0];
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const host::ServerLimits limits;
  const std::size_t waitingBound = std::max(limits.maxHeaderBytes, limits.maxChunkLineBytes);
  boost::beast::flat_buffer buffer;
  std::size_t arrived = 0;  // bytes of the input moved into the buffer
  std::size_t taken = 0;    // bytes of the input the parsers have taken
  for (int requests = 0; requests < 64; ++requests) {
    host::RequestParser parser{limits};
    const std::size_t start = taken;
    boost::beast::error_code error;
    for (;;) {
      const std::size_t used = parser.Put(buffer.data(), error);
      buffer.consume(used);
      taken += used;
      if (error != http::error::need_more) break;
      if (buffer.size() >= waitingBound) std::abort();
      if (arrived == input.size()) {
        parser.PutEof(error);
        break;
      }
      const std::size_t piece = std::min(chunk, input.size() - arrived);
      asio::buffer_copy(buffer.prepare(piece), asio::buffer(input.data() + arrived, piece));
      buffer.commit(piece);
      arrived += piece;
    }
    if (error || !parser.IsDone()) break;
    CheckRequest(parser.TakeRequest(), HeaderSectionOf(input.substr(start)));
  }
  return 0;
}
