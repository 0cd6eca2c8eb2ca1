// One request from its parsed form to its response: conversion to a request packet, the module,
// conversion of the reply. Whatever goes wrong on the way answers 500 with a generic body; the
// reason goes to the diagnostic log and never to the client.
#pragma once

#include <functional>
#include <string_view>

#include "host/HttpTypes.h"
#include "platform/Packet.h"

namespace host {

using PacketExecutor =
    std::function<platform::packet::ReplyPacket(const platform::packet::RequestPacket&)>;

class RequestHandler {
 public:
  explicit RequestHandler(PacketExecutor execute) : execute_(std::move(execute)) {}

  // Never throws for a failure of the request: those become a 500 response.
  HttpResponse Handle(const ParsedRequest& request, std::string_view remoteAddress,
                      bool keepAlive) const;

 private:
  PacketExecutor execute_;
};

// Date and Server, on every response the host sends.
void AddServerHeaders(HttpResponse& response);

}  // namespace host
