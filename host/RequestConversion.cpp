/*
 * Builds the request packet handed to the module from a parsed HTTP request. It fills in the
 * method, path and query split from the target, the protocol text, client address, headers and
 * cookies, and the decoded query and form fields. SplitRequestTarget also accepts absolute-form
 * targets by dropping the scheme and authority.
 */
#include "host/RequestConversion.h"

#include <boost/beast/core/string.hpp>

#include "host/UrlEncoding.h"

namespace host {
namespace {

// Copies only the pointer and length, so the result is valid only as long as the Beast string it
// views.
std::string_view View(boost::beast::string_view s) { return {s.data(), s.size()}; }

// Compares only the media type before any ';' parameters, with spaces and tabs trimmed and case
// ignored, so "Application/X-WWW-Form-Urlencoded ; charset=utf-8" matches.
bool IsUrlEncodedForm(std::string_view contentType) {
  const std::size_t semicolon = contentType.find(';');
  std::string_view mediaType = contentType.substr(0, semicolon);
  while (!mediaType.empty() && (mediaType.back() == ' ' || mediaType.back() == '\t'))
    mediaType.remove_suffix(1);
  while (!mediaType.empty() && (mediaType.front() == ' ' || mediaType.front() == '\t'))
    mediaType.remove_prefix(1);
  return boost::beast::iequals(mediaType, "application/x-www-form-urlencoded");
}

}  // namespace

SplitTarget SplitRequestTarget(std::string_view target) {
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (target.size() >= scheme.size() && boost::beast::iequals(target.substr(0, scheme.size()), scheme)) {
      const std::size_t pathStart = target.find_first_of("/?", scheme.size());
      target = pathStart == std::string_view::npos ? std::string_view("/") : target.substr(pathStart);
      if (!target.empty() && target.front() == '?') return {"/", target.substr(1)};
      break;
    }
  }
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return {target, {}};
  return {target.substr(0, question), target.substr(question + 1)};
}

// Uses the same encoding as Beast's version number: 11 gives "HTTP/1.1" and 10 gives "HTTP/1.0".
std::string ProtocolName(unsigned version) {
  return "HTTP/" + std::to_string(version / 10) + "." + std::to_string(version % 10);
}

platform::packet::RequestPacket ToRequestPacket(const ParsedRequest& parsed,
                                                std::string_view remoteAddress) {
  const HttpRequest& request = parsed.message;
  platform::packet::RequestPacket packet;
  packet.method = std::string(View(request.method_string()));
  const SplitTarget target = SplitRequestTarget(View(request.target()));
  packet.path = std::string(target.path);
  packet.query = std::string(target.query);
  packet.protocol = ProtocolName(request.version());
  packet.remoteAddress = std::string(remoteAddress);
  packet.tls = false;

  packet.headers = parsed.headers;
  for (const auto& header : parsed.headers)
    if (boost::beast::iequals(header.name, "Cookie")) AppendCookies(header.value, packet.cookies);
  const bool urlEncodedForm = IsUrlEncodedForm(View(request[http::field::content_type]));

  packet.queryFields = ParseUrlEncodedFields(target.query);
  // Form fields are parsed only for a POST with a urlencoded content type; the raw body is passed
  // on in every case.
  if (request.method() == http::verb::post && urlEncodedForm)
    packet.formFields = ParseUrlEncodedFields(request.body());
  packet.body = request.body();
  return packet;
}

}  // namespace host
