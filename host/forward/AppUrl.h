// [Forward] URL taken apart as the forwarding client needs it: http:// or https://, a host, a port,
// and the path and query it posts to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host::forward {

struct AppUrl {
  bool https = false;
  std::string host;  // an IPv6 address without its brackets
  std::uint16_t port = 0;
  std::string target;      // path and query as sent in the request line; "/" for an empty path
  std::string hostHeader;  // the Host header: the host (bracketed when IPv6), with a port that is
                           // not the scheme's own
  // scheme://host:port, for the log (the path and query may hold something of the app's own).
  std::string Origin() const;
};

// Throws message::SettingsError naming what is wrong (never the URL's path or query): a scheme
// other than http and https, user information, a fragment, an empty or malformed host, a port
// that is not 1 to 65535, spaces or control characters.
AppUrl ParseAppUrl(std::string_view text);

}  // namespace host::forward
