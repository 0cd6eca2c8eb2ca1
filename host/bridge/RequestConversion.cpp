/*
 * Turns a parsed HTTP request into the module's request structures. FillRequestView fills a view
 * whose string_views point into the parsed request, into literals, and into text kept in
 * DecodedText, which the url-encoded field parsing is also handed; the view is usable only while
 * both live. FillRequestPacket builds such a view over its own local DecodedText, then copies
 * every field into the packet's own strings so the packet outlives them. ToRequestPacket wraps it
 * for a client on a plain, non-TLS connection.
 */
#include "host/bridge/RequestConversion.h"

#include <boost/beast/core/string.hpp>

#include "host/bridge/UrlEncoding.h"
#include "wxtext/AsciiCase.h"

namespace host {
namespace {

// Only the pointer and the length are taken; no characters are copied.
std::string_view View(boost::beast::string_view s) { return {s.data(), s.size()}; }

// Only the media type before any ';' counts, without surrounding spaces and tabs and ignoring
// case: " Application/X-WWW-Form-Urlencoded ; charset=utf-8" matches.
bool IsUrlEncodedForm(std::string_view contentType) {
  const std::size_t semicolon = contentType.find(';');
  std::string_view mediaType = contentType.substr(0, semicolon);
  while (!mediaType.empty() && (mediaType.back() == ' ' || mediaType.back() == '\t'))
    mediaType.remove_suffix(1);
  while (!mediaType.empty() && (mediaType.front() == ' ' || mediaType.front() == '\t'))
    mediaType.remove_prefix(1);
  return wxtext::EqualsIgnoringAsciiCase(mediaType, "application/x-www-form-urlencoded");
}

}  // namespace

SplitTarget SplitRequestTarget(std::string_view target) {
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (target.size() >= scheme.size() &&
        wxtext::EqualsIgnoringAsciiCase(target.substr(0, scheme.size()), scheme)) {
      // The search starts after the scheme, so its "//" is never taken for the path.
      const std::size_t pathStart = target.find_first_of("/?", scheme.size());
      target = pathStart == std::string_view::npos ? std::string_view("/") : target.substr(pathStart);
      // Without this return the later split would give an empty path for "?x=1".
      if (!target.empty() && target.front() == '?') return {"/", target.substr(1)};
      break;
    }
  }
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return {target, {}};
  return {target.substr(0, question), target.substr(question + 1)};
}

// version is the major number times ten plus the minor, so 20 gives "HTTP/2.0".
std::string ProtocolName(unsigned version) {
  if (version == 11) return "HTTP/1.1";
  if (version == 10) return "HTTP/1.0";
  return "HTTP/" + std::to_string(version / 10) + "." + std::to_string(version % 10);
}

void FillRequestView(const ParsedRequest& parsed, const ClientOrigin& client, DecodedText& decoded,
                     wxpacket::RequestView& view) {
  const HttpRequest& request = parsed.message;
  decoded.Clear();
  view.method = View(request.method_string());
  const SplitTarget target = SplitRequestTarget(View(request.target()));
  view.path = target.path;
  view.query = target.query;
  // The two usual versions view string literals; any other is formatted into storage taken from
  // decoded, which keeps the text alive for the view.
  if (request.version() == 11 || request.version() == 10) {
    view.protocol = request.version() == 11 ? "HTTP/1.1" : "HTTP/1.0";
  } else {
    std::string& protocol = decoded.Next();
    protocol = ProtocolName(request.version());
    view.protocol = protocol;
  }
  view.remoteAddress = client.address;
  view.tls = client.tls;

  // The vectors are cleared and refilled, so one view can serve request after request while
  // keeping its capacity.
  view.headers.clear();
  view.cookies.clear();
  for (const auto& header : parsed.headers) {
    view.headers.push_back({header.name, header.value});
    // Every Cookie header, whatever its case, adds its cookies in the order they appear.
    if (wxtext::EqualsIgnoringAsciiCase(header.name, "Cookie"))
      AppendCookies(header.value, view.cookies);
  }
  ParseUrlEncodedFieldsInto(target.query, decoded, view.queryFields);
  // Form fields are parsed only for a POST with a url-encoded Content-Type; otherwise they are
  // cleared so none remain from an earlier request. The body is given raw in view.body either way.
  if (request.method() == http::verb::post &&
      IsUrlEncodedForm(HeaderValue(parsed.headers, "Content-Type")))
    ParseUrlEncodedFieldsInto(request.body(), decoded, view.formFields);
  else
    view.formFields.clear();
  view.files.clear();
  view.body = request.body();
}

void FillRequestPacket(const ParsedRequest& parsed, const ClientOrigin& client,
                       wxpacket::RequestPacket& packet) {
  // decoded and view end when this function returns, so each field below is copied into the packet
  // rather than viewed.
  DecodedText decoded;
  wxpacket::RequestView view;
  FillRequestView(parsed, client, decoded, view);
  const auto copyPairs = [](const std::vector<wxpacket::PairView>& views,
                            std::vector<wxpacket::Pair>& pairs) {
    pairs.clear();
    for (const auto& p : views) pairs.push_back({std::string(p.name), std::string(p.value)});
  };
  packet.method.assign(view.method);
  packet.path.assign(view.path);
  packet.query.assign(view.query);
  packet.protocol.assign(view.protocol);
  packet.remoteAddress.assign(view.remoteAddress);
  packet.tls = view.tls;
  copyPairs(view.headers, packet.headers);
  copyPairs(view.cookies, packet.cookies);
  copyPairs(view.queryFields, packet.queryFields);
  copyPairs(view.formFields, packet.formFields);
  packet.files.clear();
  packet.body.assign(view.body);
}

wxpacket::RequestPacket ToRequestPacket(const ParsedRequest& parsed,
                                        std::string_view remoteAddress) {
  wxpacket::RequestPacket packet;
  // The origin is built with tls set to false.
  FillRequestPacket(parsed, ClientOrigin{std::string(remoteAddress), false}, packet);
  return packet;
}

}  // namespace host
