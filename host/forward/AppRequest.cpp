#include "host/forward/AppRequest.h"

#include <algorithm>

namespace host::forward {
namespace {

// An openid as the platform makes it; anything else (a line break that would forge a header)
// is not passed on.
constexpr std::size_t kMaxOpenIdLength = 128;

bool IsOpenId(std::string_view text) {
  return !text.empty() && text.size() <= kMaxOpenIdLength &&
         std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
         });
}

}  // namespace

std::string AppRequestBytes(const AppUrl& url, const AppRequest& request) {
  std::string bytes;
  bytes.reserve(256 + request.body.size());
  bytes += "POST ";
  bytes += url.target;
  bytes += " HTTP/1.1\r\nHost: ";
  bytes += url.hostHeader;
  bytes += "\r\nUser-Agent: wxhost/" WXHOST_VERSION "\r\nContent-Type: ";
  bytes += request.contentType;
  bytes += "\r\nContent-Length: ";
  bytes += std::to_string(request.body.size());
  if (IsOpenId(request.openId)) {
    bytes += "\r\nX-WX-OpenID: ";
    bytes += request.openId;
  }
  bytes += "\r\nX-WX-Mode: ";
  bytes += request.mode;
  bytes += "\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n";
  bytes += request.body;
  return bytes;
}

}  // namespace host::forward
