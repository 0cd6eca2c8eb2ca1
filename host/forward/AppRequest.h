// The POST that carries a message to the app, and its bytes on the wire.
#pragma once

#include <string>
#include <string_view>

#include "host/forward/AppUrl.h"

namespace host::forward {

struct AppRequest {
  std::string contentType;
  std::string body;
  std::string openId;  // sent only when it is an openid's characters (letters, digits, '-', '_')
  std::string mode;    // "plain", "compatible", "safe"
};

// Pure. The request's bytes: POST to the URL's target, Host, User-Agent, Content-Type,
// Content-Length, X-WX-OpenID, X-WX-Mode, Accept-Encoding: identity, Connection: close, the body.
std::string AppRequestBytes(const AppUrl& url, const AppRequest& request);

}  // namespace host::forward
