// The Beast message types the host reads and writes.
#pragma once

#include <boost/beast/http.hpp>
#include <string>
#include <vector>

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

// A request as received: Beast's message, and its header fields in the order they arrived.
// Beast's field container keeps fields of one name together, so a name that repeats after other
// fields would change places; the request packet carries the headers exactly as received.
struct ParsedRequest {
  HttpRequest message;
  HeaderFields headers;
};

}  // namespace host
