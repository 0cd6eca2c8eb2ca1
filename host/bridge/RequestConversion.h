// A parsed HTTP request as the request packet that the module reads.
#pragma once

#include <string_view>

#include "host/http/ForwardedClient.h"
#include "host/http/HttpTypes.h"
#include "wxpacket/Packet.h"

namespace host {

// Pure: depends on nothing but its arguments. The path keeps its percent-encoding; query fields
// and, for a POST with an application/x-www-form-urlencoded body, form fields are decoded.
// Multipart bodies are passed as the raw body only: the packet's file list stays empty.
// The remote address and the TLS flag are the client's as ResolveClientOrigin found them.
// `packet` is overwritten; the memory of its strings and lists is reused.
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
