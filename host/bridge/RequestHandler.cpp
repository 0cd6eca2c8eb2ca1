#include "host/bridge/RequestHandler.h"

#include "host/base/DiagnosticLog.h"
#include "host/base/Limits.h"
#include "host/status/Metrics.h"
#include "host/bridge/ModuleErrors.h"
#include "host/bridge/RequestConversion.h"
#include "host/base/TimeFormat.h"

namespace host {
namespace {

// The request as a diagnostic names it: method and target as the client sent them, cut.
std::string Describe(const HttpRequest& request) {
  const auto method = request.method_string();
  const auto target = request.target();
  return ClientText(std::string(method.data(), method.size()) + " " +
                    std::string(target.data(), target.size()));
}

// The module's message may quote what a client sent; it is cut too.
std::string ModuleMessage(const std::exception& error) {
  return wxlog::CutText(error.what(), kMaxLoggedModuleMessageBytes);
}

// One reply per thread, refilled for each request: its strings and lists keep their memory.
wxpacket::ReplyPacket& ThreadReply() {
  thread_local wxpacket::ReplyPacket reply;
  return reply;
}

}  // namespace

ResponseFraming FramingOf(const HttpRequest& request, bool keepAlive) {
  return ResponseFraming{request.version(), keepAlive, request.method() == http::verb::head};
}

const wxpacket::ReplyPacket* RequestHandler::Execute(const ParsedRequest& parsed,
                                                     const ClientOrigin& client) const {
  const HttpRequest& request = parsed.message;
  // One view and one store of decoded text per thread, refilled for each request: they keep their
  // memory, except after a large form, whose decoding is not kept for every thread.
  thread_local wxpacket::RequestView view;
  thread_local DecodedText decoded;
  struct Shrink {
    ~Shrink() {
      if (decoded.KeptBytes() >= kKeptBufferBytes) {
        decoded = DecodedText();
        view = wxpacket::RequestView();
      }
    }
  } const shrink;
  try {
    FillRequestView(parsed, client, decoded, view);
    wxpacket::ReplyPacket& reply = ThreadReply();
    execute_(view, reply);
    return &reply;
  } catch (const ModuleRequestError& error) {
    CountModuleFailure(ModuleFailure::Error);
    LogDiagnostic("the module failed to serve " + Describe(request) + ": " + ModuleMessage(error));
  } catch (const wxpacket::PacketError& error) {
    CountModuleFailure(ModuleFailure::MalformedReply);
    LogDiagnostic("the module's reply to " + Describe(request) + " is malformed: " + error.what());
  } catch (const std::exception& error) {
    LogDiagnostic("serving " + Describe(request) + " failed: " + error.what());
  } catch (...) {
    LogDiagnostic("serving " + Describe(request) + " failed with an unknown exception");
  }
  return nullptr;
}

ResponseSummary RequestHandler::Respond(const ParsedRequest& parsed,
                                        const wxpacket::ReplyPacket* reply,
                                        const ResponseFraming& framing, std::string& out) const {
  struct Shrink {
    ~Shrink() {
      wxpacket::ReplyPacket& kept = ThreadReply();
      if (kept.body.capacity() >= kKeptBufferBytes) kept = wxpacket::ReplyPacket();
    }
  } const shrink;
  if (reply) {
    try {
      return AppendResponse(out, *reply, framing, CurrentHttpDate());
    } catch (const UnusableReply& error) {
      CountModuleFailure(ModuleFailure::UnusableReply);
      LogDiagnostic("the module's reply to " + Describe(parsed.message) +
                    " cannot be sent: " + error.what());
    }
  }
  return AppendHostResponse(out, http::status::internal_server_error, framing, CurrentHttpDate());
}

}  // namespace host
