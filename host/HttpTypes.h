// The Beast message types the host reads and writes.
#pragma once

#include <boost/beast/http.hpp>
#include <string>
#include <vector>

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

}  // namespace host
