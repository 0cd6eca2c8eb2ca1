// The Beast message types the host reads and writes.
#pragma once

#include <boost/beast/http.hpp>
#include <string>
#include <vector>

#include "host/base/RecyclingAllocator.h"

namespace host {

namespace http = boost::beast::http;

// A request's fields, request line and body take their memory from the thread's recycled blocks
// (RecyclingAllocator.h): once a thread has read a request, reading the next like it calls on
// the heap no more. Large ones still come from the heap and go back to it.
using RequestBody = http::basic_string_body<char, std::char_traits<char>, RecyclingAllocator<char>>;
using RequestFields = http::basic_fields<RecyclingAllocator<char>>;
using HttpRequest = http::request<RequestBody, RequestFields>;
using HttpResponse = http::response<http::string_body>;

// One header field as received.
struct HeaderField {
  RecycledString name;
  RecycledString value;
};
using HeaderFields = std::vector<HeaderField, RecyclingAllocator<HeaderField>>;

// A request as received: Beast's message, and its header fields in the order they arrived.
// Beast's field container keeps fields of one name together, so a name that repeats after other
// fields would change places; the request packet carries the headers exactly as received.
struct ParsedRequest {
  HttpRequest message;
  HeaderFields headers;
};

}  // namespace host
