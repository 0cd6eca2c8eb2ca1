// The address given to `wxhost check`, taken apart as an HTTP client needs it, and the queries that
// the messaging platform adds to it when it checks the address.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/base/Error.h"

namespace host {

// Text that is not an absolute http(s)-style URL; the message says what is wrong.
class InvalidCheckUrl : public Error {
 public:
  using Error::Error;
};

struct CheckUrl {
  std::string text;    // as given
  std::string scheme;  // in lower case; any scheme is taken apart, only http and https are called
  std::string host;    // in lower case; an IPv6 address without its brackets
  bool hostIsIpv6 = false;
  std::uint16_t port = 0;  // the given port, else 80 for http, 443 for https, else 0
  bool portGiven = false;
  std::string target;  // path and query as sent in the request line; "/" for an empty path
};

// scheme://host[:port][/path][?query][#fragment]. The fragment is dropped, as every client does.
// Throws InvalidCheckUrl for user information, an empty host, a port that is not a number from
// 1 to 65535, and for spaces or control characters anywhere.
CheckUrl ParseCheckUrl(std::string_view text);

// The Host header for the URL: the host, bracketed when IPv6, with the port unless it is the
// scheme's own.
std::string HostHeader(const CheckUrl& url);

}  // namespace host
