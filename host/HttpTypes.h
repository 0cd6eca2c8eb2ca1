// The Beast message types the host reads and writes, and the parser that reads requests with the
// host's limits (shared by the sessions and the fuzz target, so both parse alike).
#pragma once

#include <boost/beast/http.hpp>
#include <string>
#include <utility>
#include <vector>

#include "host/Limits.h"
#include "platform/Packet.h"

namespace host {

namespace http = boost::beast::http;

using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

// A request as received: Beast's message, and its header fields in the order they arrived.
// Beast's field container keeps fields of one name together, so a name that repeats after other
// fields would change places; the request packet carries the headers exactly as received.
struct ParsedRequest {
  HttpRequest message;
  std::vector<platform::packet::Pair> headers;
};

// Beast's request parser that also records each header field as it is parsed.
class RequestParser : public http::request_parser<http::string_body> {
 public:
  RequestParser() = default;
  explicit RequestParser(const ServerLimits& limits) {
    header_limit(static_cast<std::uint32_t>(limits.maxHeaderBytes));
    body_limit(static_cast<std::uint64_t>(limits.maxBodyBytes));
  }

  // The complete request; the parser is spent afterwards.
  ParsedRequest TakeRequest() { return {release(), std::move(headers_)}; }

  // The header fields read so far, in the order they arrived.
  const std::vector<platform::packet::Pair>& Headers() const { return headers_; }

 private:
  void on_field_impl(http::field name, boost::beast::string_view nameText,
                     boost::beast::string_view value, boost::beast::error_code&) override {
    headers_.push_back({std::string(nameText.data(), nameText.size()),
                        std::string(value.data(), value.size())});
    get().insert(name, nameText, value);
  }

  std::vector<platform::packet::Pair> headers_;
};

}  // namespace host
