// One request from its parsed form to its response: conversion to a request packet, the module,
// conversion of the reply into the bytes sent. Whatever goes wrong on the way answers 500 with a
// generic body; the reason goes to the diagnostic log and never to the client.
#pragma once

#include <functional>
#include <string>

#include "host/http/ForwardedClient.h"
#include "host/http/HttpTypes.h"
#include "host/bridge/ReplyConversion.h"
#include "wxpacket/Packet.h"

namespace host {

// Hands a request, as views of its fields, to the module as a request packet and decodes its
// reply into the packet given, whose memory it may reuse.
using PacketExecutor = std::function<void(const wxpacket::RequestView&, wxpacket::ReplyPacket&)>;

class RequestHandler {
 public:
  explicit RequestHandler(PacketExecutor execute) : execute_(std::move(execute)) {}

  // Hands the request to the module. A failure is logged and gives no reply (null). The reply is
  // the calling thread's, refilled for each request: valid until its next Execute.
  const wxpacket::ReplyPacket* Execute(const ParsedRequest& request,
                                       const ClientOrigin& client) const;

  // Appends the response to `reply` to `out`; no reply, or one that cannot be sent, gives a 500.
  // The memory of a large reply goes back afterwards rather than being kept for the thread.
  ResponseSummary Respond(const ParsedRequest& request, const wxpacket::ReplyPacket* reply,
                          const ResponseFraming& framing, std::string& out) const;

 private:
  PacketExecutor execute_;
};

// The framing of the response to `request`: its version, HEAD or not, and `keepAlive`.
ResponseFraming FramingOf(const HttpRequest& request, bool keepAlive);

}  // namespace host
