#include "host/bridge/RequestConversion.h"

#include <boost/beast/core/string.hpp>

#include "host/bridge/UrlEncoding.h"
#include "wxtext/AsciiCase.h"

namespace host {
namespace {

std::string_view View(boost::beast::string_view s) { return {s.data(), s.size()}; }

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

std::string ProtocolName(unsigned version) {
  if (version == 11) return "HTTP/1.1";
  if (version == 10) return "HTTP/1.0";
  return "HTTP/" + std::to_string(version / 10) + "." + std::to_string(version % 10);
}

void FillRequestPacket(const ParsedRequest& parsed, const ClientOrigin& client,
                       wxpacket::RequestPacket& packet) {
  const HttpRequest& request = parsed.message;
  packet.method.assign(View(request.method_string()));
  const SplitTarget target = SplitRequestTarget(View(request.target()));
  packet.path.assign(target.path);
  packet.query.assign(target.query);
  packet.protocol = ProtocolName(request.version());
  packet.remoteAddress.assign(client.address);
  packet.tls = client.tls;

  {
    PairFiller headers(packet.headers);
    PairFiller cookies(packet.cookies);
    for (const auto& header : parsed.headers) {
      wxpacket::Pair& copy = headers.Next();
      copy.name.assign(header.name);
      copy.value.assign(header.value);
      if (wxtext::EqualsIgnoringAsciiCase(header.name, "Cookie"))
        AppendCookies(header.value, cookies);
    }
  }
  ParseUrlEncodedFieldsInto(target.query, packet.queryFields);
  if (request.method() == http::verb::post &&
      IsUrlEncodedForm(HeaderValue(parsed.headers, "Content-Type")))
    ParseUrlEncodedFieldsInto(request.body(), packet.formFields);
  else
    packet.formFields.clear();
  packet.files.clear();
  packet.body.assign(request.body());
}

wxpacket::RequestPacket ToRequestPacket(const ParsedRequest& parsed,
                                        std::string_view remoteAddress) {
  wxpacket::RequestPacket packet;
  FillRequestPacket(parsed, ClientOrigin{std::string(remoteAddress), false}, packet);
  return packet;
}

}  // namespace host
