// Parsing raw request text the way the host's sessions do, and serving it as they do, for the
// conversion and handler tests.
#pragma once

#include <stdexcept>
#include <string_view>

#include "host/bridge/RequestHandler.h"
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

// The module's answer to `request` appended to `out`, as a connection makes it: Execute, then
// Respond. Never throws for a failure of the request.
inline ResponseSummary Handle(const RequestHandler& handler, const ParsedRequest& request,
                              const ClientOrigin& client, bool keepAlive, std::string& out) {
  return handler.Respond(request, handler.Execute(request, client),
                         FramingOf(request.message, keepAlive), out);
}

}  // namespace host::testing
