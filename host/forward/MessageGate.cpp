#include "host/forward/MessageGate.h"

#include <boost/asio/post.hpp>

#include "host/base/DiagnosticLog.h"
#include "host/forward/MessageQueryFields.h"
#include "host/status/Metrics.h"
#include "wxtext/AsciiCase.h"

namespace host::forward {
namespace {

constexpr std::string_view kDocument = "wxapi.php";

// How long a connection waits past the longest hold before it gives up on the gate.
constexpr std::chrono::milliseconds kHoldSlack{1'000};

}  // namespace

MessageGate::MessageGate(GateSettings settings) : settings_(std::move(settings)) {}

bool MessageGate::Takes(const HttpRequest& request) {
  if (request.method() != http::verb::post) return false;
  std::string_view path(request.target().data(), request.target().size());
  path = path.substr(0, path.find('?'));
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return wxtext::EqualsIgnoringAsciiCase(last, kDocument);
}

std::chrono::milliseconds MessageGate::LongestHold() const {
  return settings_.platformWait + kHoldSlack;
}

bool MessageGate::Receive(const ParsedRequest& request, const LoopExecutor& executor, Done done) {
  const std::string_view target(request.message.target().data(), request.message.target().size());
  const message::Verification verification =
      message::VerifyMessage(settings_.message, MessageQueryOf(target), request.message.body(),
                             std::chrono::system_clock::now());
  if (!verification.message) {
    CountMessageRefused(static_cast<std::size_t>(verification.refusal));
    LogDiagnostic(Level::Warning, "a message to wxapi.php is answered as before forwarding, as " +
                                      verification.reason);
    return false;
  }
  const message::VerifiedMessage& message = *verification.message;
  CountMessage(static_cast<std::size_t>(message.mode), MessageOutcome::NoReply);
  CountAttempt(AttemptAnswer::Empty);
  MessageAnswer answer;
  answer.contentType = "text/plain; charset=UTF-8";
  boost::asio::post(executor, [done = std::move(done), answer = std::move(answer)]() mutable {
    done(std::move(answer));
  });
  return true;
}

}  // namespace host::forward
