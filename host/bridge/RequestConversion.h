// A parsed HTTP request as the request packet that the module reads.
#pragma once

#include <string_view>

#include "host/bridge/UrlEncoding.h"
#include "host/http/ForwardedClient.h"
#include "host/http/HttpTypes.h"
#include "wxpacket/Packet.h"

namespace host {

// Pure: depends on nothing but its arguments. The path keeps its percent-encoding; query fields
// and, for a POST with an application/x-www-form-urlencoded body, form fields are decoded.
// Multipart bodies are passed as the raw body only: the packet's file list stays empty.
// The remote address and the TLS flag are the client's as ResolveClientOrigin found them.
// `view` is overwritten with views of the request, of the client's address and of what had to
// be decoded, which goes into `decoded` (cleared first); the memory of its lists is reused. The
// views are valid while the three are unchanged: the request's fields are copied only once, into
// the packet's bytes.
void FillRequestView(const ParsedRequest& request, const ClientOrigin& client, DecodedText& decoded,
                     wxpacket::RequestView& view);

// The same as a packet of its own, which is overwritten.
void FillRequestPacket(const ParsedRequest& request, const ClientOrigin& client,
                       wxpacket::RequestPacket& packet);

// The same as a new packet, from a client that reached the server directly (TLS not set).
wxpacket::RequestPacket ToRequestPacket(const ParsedRequest& request,
                                        std::string_view remoteAddress);

// The path and the query of a request target; an absolute-form target ("http://host/p?q")
// loses its scheme and authority.
struct SplitTarget {
  std::string_view path;
  std::string_view query;
};
SplitTarget SplitRequestTarget(std::string_view target);

// "HTTP/1.1" for 11, "HTTP/1.0" for 10.
std::string ProtocolName(unsigned version);

}  // namespace host
