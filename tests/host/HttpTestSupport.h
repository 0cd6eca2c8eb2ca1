// Parsing raw request text the way the host's sessions do, for the conversion tests.
#pragma once

#include <stdexcept>
#include <string_view>

#include "host/http/RequestParser.h"

namespace host::testing {

inline ParsedRequest ParseRequest(std::string_view raw) {
  RequestParser parser{ServerLimits{}};
  boost::beast::error_code error;
  parser.Put(boost::asio::buffer(raw.data(), raw.size()), error);
  if (error && error != http::error::need_more) throw std::runtime_error("parse: " + error.message());
  if (!parser.IsDone()) throw std::runtime_error("parse: incomplete request");
  return parser.TakeRequest();
}

}  // namespace host::testing
