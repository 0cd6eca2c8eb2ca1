// The module's reply packet as the HTTP response that goes back to the client, written straight
// into the bytes sent on the connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "host/base/Error.h"
#include "host/http/HttpTypes.h"
#include "wxpacket/Packet.h"

namespace host {

// A reply that cannot be sent as it stands (a status outside 200..599, a header name that is not
// a token, a line break in a header value or cookie); the client gets a 500 instead.
class UnusableReply : public Error {
 public:
  using Error::Error;
};

struct ResponseFraming {
  unsigned version = 11;   // of the request: the response answers in the same version
  bool keepAlive = true;   // what the client asked for, and the server allows
  bool headRequest = false;  // a HEAD request: Content-Length of the body, but no body
};

// What a response written by the functions below says, for the connection and the access log.
struct ResponseSummary {
  unsigned status = 0;
  std::size_t bodyBytes = 0;  // bytes of body sent (none for HEAD, 204 and 304)
  bool keepAlive = true;      // the connection stays open after this response
};

// Pure. Appends the whole response to `out`: the status line; Content-Type, the module's headers
// in order, one Set-Cookie per cookie ("name=value; attributes"); Content-Length; Connection
// where the version needs it to say what `keepAlive` says; Date (`date`, none when empty) and
// Server; the body. The host owns the message framing: Content-Length, Transfer-Encoding and
// Connection from the module are not copied, although a "Connection: close" from the module is
// honoured. 204 and 304 carry no body. Throws UnusableReply and leaves `out` as it was.
ResponseSummary AppendResponse(std::string& out, const wxpacket::ReplyPacket& reply,
                               const ResponseFraming& framing, std::string_view date);

// Pure. A short plain-text answer made by the host itself ("413 Payload Too Large", ...), framed
// and dated like AppendResponse; with a Retry-After of `retryAfter` when it is not zero.
ResponseSummary AppendHostResponse(std::string& out, http::status status,
                                   const ResponseFraming& framing, std::string_view date,
                                   std::chrono::seconds retryAfter = std::chrono::seconds{0});

}  // namespace host
