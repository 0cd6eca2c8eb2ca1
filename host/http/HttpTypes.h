// The Beast message types the host reads and writes.
#pragma once

#include <boost/beast/http.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "wxtext/AsciiCase.h"

namespace host {

namespace http = boost::beast::http;

using RequestBody = http::string_body;
using RequestFields = http::fields;
using HttpRequest = http::request<RequestBody, RequestFields>;
using HttpResponse = http::response<http::string_body>;

// One header field as received.
struct HeaderField {
  std::string name;
  std::string value;
};
using HeaderFields = std::vector<HeaderField>;

// The value of the first field named `name` (ASCII letter case ignored), or empty.
inline std::string_view HeaderValue(const HeaderFields& headers, std::string_view name) {
  for (const auto& header : headers)
    if (wxtext::EqualsIgnoringAsciiCase(header.name, name)) return header.value;
  return {};
}

// A request as received: Beast's message with the request line and the body, and the header
// fields in the order they arrived. The fields are held once, here, and not in Beast's field
// container too: that one keeps fields of one name together, so a name that repeats after other
// fields would change places, and the request packet carries the headers exactly as received.
struct ParsedRequest {
  HttpRequest message;
  HeaderFields headers;
  bool keepAlive = true;  // the connection may stay open after the answer, as the request says
};

}  // namespace host
