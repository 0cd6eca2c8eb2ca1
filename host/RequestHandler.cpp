/*
 * Runs one parsed request through the module and turns every failure into a logged 500. Handle
 * converts the request, calls the executor, converts the reply and then sets Date and Server. Each
 * kind of exception gets its own log line naming the method and target, after which the same
 * internal-error response is built.
 */
#include "host/RequestHandler.h"

#include <chrono>

#include "host/DiagnosticLog.h"
#include "host/ModuleErrors.h"
#include "host/ReplyConversion.h"
#include "host/RequestConversion.h"
#include "host/TimeFormat.h"

namespace host {
namespace {

// Method and raw target, for example "GET /a?b=1", used only in log lines.
std::string Describe(const HttpRequest& request) {
  const auto method = request.method_string();
  const auto target = request.target();
  return std::string(method.data(), method.size()) + " " + std::string(target.data(), target.size());
}

// The Date header changes once a second; each thread keeps the last one it formatted.
const std::string& CurrentHttpDate() {
  // Starts at the epoch so the first call on each thread formats; the formatted.empty() check also
  // covers a clock that reads exactly the epoch.
  thread_local std::chrono::system_clock::time_point formattedSecond{};
  thread_local std::string formatted;
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  // Flooring to whole seconds lets calls within one second reuse the string. The returned
  // reference stays valid until this thread formats again.
  if (now != formattedSecond || formatted.empty()) {
    formatted = FormatHttpDate(now);
    formattedSecond = now;
  }
  return formatted;
}

}  // namespace

void AddServerHeaders(HttpResponse& response) {
  // set replaces any Date or Server already present, so each appears once; Server replaces the one
  // written during conversion.
  response.set(http::field::date, CurrentHttpDate());
  response.set(http::field::server, "wxhost");
}

HttpResponse RequestHandler::Handle(const ParsedRequest& parsed, std::string_view remoteAddress,
                                    bool keepAlive) const {
  const HttpRequest& request = parsed.message;
  // HEAD is detected here so the converted response keeps its Content-Length but carries no body.
  const ResponseFraming framing{request.version(), keepAlive, request.method() == http::verb::head};
  try {
    HttpResponse response = ToResponse(execute_(ToRequestPacket(parsed, remoteAddress)), framing);
    AddServerHeaders(response);
    return response;
  } catch (const ModuleRequestError& error) {
    LogDiagnostic("the module failed to serve " + Describe(request) + ": " + error.what());
  } catch (const platform::packet::PacketError& error) {
    LogDiagnostic("the module's reply to " + Describe(request) + " is malformed: " + error.what());
  } catch (const UnusableReply& error) {
    LogDiagnostic("the module's reply to " + Describe(request) + " cannot be sent: " + error.what());
  } catch (const std::exception& error) {
    LogDiagnostic("serving " + Describe(request) + " failed: " + error.what());
  } catch (...) {
    LogDiagnostic("serving " + Describe(request) + " failed with an unknown exception");
  }
  // Reached only after an exception was caught and logged. The framing is unchanged, so a HEAD
  // request still gets no body.
  HttpResponse response = MakeInternalErrorResponse(framing);
  AddServerHeaders(response);
  return response;
}

}  // namespace host
