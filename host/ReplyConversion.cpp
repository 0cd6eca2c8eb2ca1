#include "host/ReplyConversion.h"

#include <boost/beast/core/string.hpp>

namespace host {
namespace {

bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

void CheckName(std::string_view name) {
  if (name.empty()) throw UnusableReply("reply: empty header name");
  for (const char c : name)
    if (!IsTokenChar(static_cast<unsigned char>(c)))
      throw UnusableReply("reply: header name is not a token");
}

// Field values may hold visible characters, spaces, tabs and obs-text, but no line break or NUL:
// those would let a value end the header section.
void CheckValue(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
      throw UnusableReply("reply: control character in a header value");
  }
}

bool IsFramingHeader(std::string_view name) {
  return boost::beast::iequals(name, "Content-Length") ||
         boost::beast::iequals(name, "Transfer-Encoding") || boost::beast::iequals(name, "Connection");
}

bool AsksToClose(std::string_view value) {
  return http::token_list(value).exists("close");
}

void Frame(HttpResponse& response, const ResponseFraming& framing, bool keepAlive) {
  const unsigned status = response.result_int();
  if (status == 204 || status == 304) {
    response.body().clear();
  } else if (framing.headRequest) {
    response.content_length(response.body().size());
    response.body().clear();
  } else {
    response.content_length(response.body().size());
  }
  response.keep_alive(keepAlive);
}

}  // namespace

HttpResponse ToResponse(platform::packet::ReplyPacket reply, const ResponseFraming& framing) {
  if (reply.status < 200 || reply.status > 599)
    throw UnusableReply("reply: status " + std::to_string(reply.status) + " is not a final status");
  HttpResponse response;
  response.version(framing.version);
  response.result(reply.status);
  bool keepAlive = framing.keepAlive;
  if (!reply.contentType.empty()) {
    CheckValue(reply.contentType);
    response.set(http::field::content_type, reply.contentType);
  }
  for (const auto& header : reply.headers) {
    CheckName(header.name);
    CheckValue(header.value);
    if (IsFramingHeader(header.name)) {
      if (boost::beast::iequals(header.name, "Connection") && AsksToClose(header.value)) keepAlive = false;
      continue;
    }
    response.insert(header.name, header.value);
  }
  for (const auto& cookie : reply.cookies) {
    std::string line = cookie.name + "=" + cookie.value;
    if (!cookie.attributes.empty()) line += "; " + cookie.attributes;
    CheckValue(line);
    if (cookie.name.empty() || cookie.name.find_first_of("=; \t") != std::string::npos)
      throw UnusableReply("reply: cookie name is empty or holds '=', ';' or a space");
    response.insert(http::field::set_cookie, line);
  }
  response.body() = std::move(reply.body);
  Frame(response, framing, keepAlive);
  return response;
}

HttpResponse MakeHostResponse(http::status status, const ResponseFraming& framing) {
  HttpResponse response{status, framing.version};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.body() = std::string(http::obsolete_reason(status)) + "\n";
  Frame(response, framing, framing.keepAlive);
  return response;
}

}  // namespace host
