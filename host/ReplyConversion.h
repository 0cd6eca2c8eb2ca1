// The module's reply packet as the HTTP response that goes back to the client.
#pragma once

#include <string_view>

#include "host/HttpTypes.h"
#include "platform/Packet.h"
#include "rtl/SysUtils.h"

namespace host {

// A reply that cannot be sent as it stands (a status outside 200..599, a header name that is not
// a token, a line break in a header value or cookie); the client gets a 500 instead.
class UnusableReply : public rtl::Exception {
 public:
  using Exception::Exception;
};

struct ResponseFraming {
  unsigned version = 11;   // of the request: the response answers in the same version
  bool keepAlive = true;   // what the client asked for, and the server allows
  bool headRequest = false;  // a HEAD request: Content-Length of the body, but no body
};

// Pure. Status, Content-Type, the module's headers in order, one Set-Cookie per cookie
// ("name=value; attributes"), the body and its Content-Length. The host owns the message framing:
// Content-Length, Transfer-Encoding and Connection from the module are not copied, although a
// "Connection: close" from the module is honoured. 204 and 304 carry no body.
HttpResponse ToResponse(platform::packet::ReplyPacket reply, const ResponseFraming& framing);

// A short plain-text answer made by the host itself ("413 Payload Too Large", ...).
HttpResponse MakeHostResponse(http::status status, const ResponseFraming& framing);

// The generic answer to a request that failed inside the host or the module.
inline HttpResponse MakeInternalErrorResponse(const ResponseFraming& framing) {
  return MakeHostResponse(http::status::internal_server_error, framing);
}

}  // namespace host
