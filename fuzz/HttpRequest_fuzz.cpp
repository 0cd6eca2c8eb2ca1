// The host's request reading: raw bytes from a client, as a stream handed out in chunks, go
// through the same Beast parser and limits as in wxhost; every request read is converted into a
// request packet that must survive the packet format, and its headers, sent back as a reply's
// headers, must either be refused or make a response that reads back with the same fields.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "host/HttpTypes.h"
#include "host/ReplyConversion.h"
#include "host/RequestConversion.h"

namespace {

namespace asio = boost::asio;
namespace http = host::http;

// A blocking byte stream over the input: `chunk` bytes per read, then end of stream.
class InputStream {
 public:
  InputStream(std::string_view bytes, std::size_t chunk) : bytes_(bytes), chunk_(chunk) {}

  template <typename MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers, boost::beast::error_code& error) {
    error = {};
    if (bytes_.empty()) {
      error = asio::error::eof;
      return 0;
    }
    const std::size_t wanted = std::min({chunk_, bytes_.size(), asio::buffer_size(buffers)});
    const std::size_t copied = asio::buffer_copy(buffers, asio::buffer(bytes_.data(), wanted));
    bytes_.remove_prefix(copied);
    return copied;
  }

  template <typename MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers) {
    boost::beast::error_code error;
    const std::size_t n = read_some(buffers, error);
    if (error) throw boost::system::system_error(error);
    return n;
  }

 private:
  std::string_view bytes_;
  std::size_t chunk_;
};

void CheckRequest(const host::ParsedRequest& request) {
  const auto packet = host::ToRequestPacket(request, "127.0.0.1");
  if (platform::packet::DecodeRequest(platform::packet::Encode(packet)) != packet) std::abort();
  if (packet.path.find('?') != std::string::npos) std::abort();
  if (packet.headers.size() !=
      static_cast<std::size_t>(std::distance(request.message.begin(), request.message.end())))
    std::abort();
  if (request.message.method() != http::verb::post && !packet.formFields.empty()) std::abort();

  platform::packet::ReplyPacket reply;
  reply.headers = packet.headers;
  reply.body = packet.body;
  host::HttpResponse response;
  try {
    response = host::ToResponse(reply, host::ResponseFraming{});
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
  InputStream stream(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), chunk);
  boost::beast::flat_buffer buffer;
  for (int requests = 0; requests < 64; ++requests) {
    host::RequestParser parser{host::ServerLimits{}};
    boost::beast::error_code error;
    http::read_header(stream, buffer, parser, error);
    if (error) break;
    if (!parser.is_done()) http::read(stream, buffer, parser, error);
    if (error) break;
    CheckRequest(parser.TakeRequest());
  }
  return 0;
}
