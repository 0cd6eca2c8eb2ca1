// Parsing raw request text the way the host's sessions do, for the conversion tests.
#pragma once

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/read.hpp>
#include <stdexcept>
#include <string_view>

#include "host/HttpTypes.h"

namespace host::testing {

inline ParsedRequest ParseRequest(std::string_view raw) {
  RequestParser parser{ServerLimits{}};
  parser.eager(true);
  boost::beast::error_code error;
  parser.put(boost::asio::buffer(raw.data(), raw.size()), error);
  if (error) throw std::runtime_error("parse: " + error.message());
  if (!parser.is_done()) throw std::runtime_error("parse: incomplete request");
  return parser.TakeRequest();
}

}  // namespace host::testing
