// The bytes of a response that the host wrote, read back as a Beast message, for checks of what is
// sent.
#pragma once

#include <boost/beast/http.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/bridge/ReplyConversion.h"

namespace host::testing {

// Throws std::logic_error when `bytes` are not one well-formed response.
inline HttpResponse ReadResponse(std::string_view bytes, bool headRequest) {
  http::response_parser<http::string_body> parser;
  parser.eager(true);
  parser.skip(headRequest);
  boost::beast::error_code error;
  const std::size_t used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), error);
  if (!error && !parser.is_done()) parser.put_eof(error);
  if (error || !parser.is_done() || used != bytes.size())
    throw std::logic_error("not one well-formed response" + (error ? ": " + error.message() : ""));
  return parser.release();
}

// AppendResponse without a date, read back.
inline HttpResponse ToResponse(const wxpacket::ReplyPacket& reply, const ResponseFraming& framing) {
  std::string bytes;
  AppendResponse(bytes, reply, framing, {});
  return ReadResponse(bytes, framing.headRequest);
}

}  // namespace host::testing
