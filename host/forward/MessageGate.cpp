/*
 * Decides for each message POST whether forwarding takes it, and ties all attempts of a message to
 * one call to the app. Receive verifies the message and joins it to the RetryMemory entry of its
 * identity key, with a new MessageCall for a new message. It then numbers the attempt and judges
 * whether it is the platform's last. Only the attempt that created the call runs StartCall, which
 * builds the AppRequest and hands it to AppClient with a deadline, and every taken attempt gets an
 * Attempt that answers it from the call. EndCall runs when the client reports: it counts and logs
 * the outcome, ends the call so that its waiting attempts wake, and then tells the memory.
 */
#include "host/forward/MessageGate.h"

#include <boost/asio/post.hpp>

#include "host/base/DiagnosticLog.h"
#include "host/forward/AppClient.h"
#include "host/forward/Attempt.h"
#include "host/forward/MessageCall.h"
#include "host/forward/MessageQueryFields.h"
#include "host/forward/RetryMemory.h"
#include "host/message/AttemptRule.h"
#include "host/message/JsonFields.h"
#include "host/message/MessageIdentity.h"
#include "host/status/Metrics.h"
#include "wxtext/AsciiCase.h"

namespace host::forward {
namespace {

constexpr std::string_view kDocument = "wxapi.php";
// The refusal counted when too many calls are in flight: after host/message's refusals.
constexpr std::size_t kBusyRefusal = kMessageRefusalKinds - 1;

// How long a connection waits past the longest hold before it gives up on the gate.
constexpr std::chrono::milliseconds kHoldSlack{1'000};

}  // namespace

MessageGate::MessageGate(GateSettings settings)
    : settings_(std::move(settings)),
      client_(std::make_unique<AppClient>(ParseAppUrl(settings_.message.appUrl),
                                          settings_.message.caFile)),
      memory_(std::make_unique<RetryMemory>(MemoryBounds{kMaxMessagesInFlight,
                                                         kMaxRememberedMessages, kMessageMemoryTime,
                                                         kMaxRememberedReplyBytes})) {}

MessageGate::~MessageGate() = default;

std::string MessageGate::AppOrigin() const { return client_->Url().Origin(); }

bool MessageGate::Takes(const HttpRequest& request) {
  if (request.method() != http::verb::post) return false;
  std::string_view path(request.target().data(), request.target().size());
  // Example: "/cgi/WXAPI.PHP?signature=x" leaves "/cgi/WXAPI.PHP", and its last segment matches.
  // "/wxapi.php/" ends in an empty segment and does not match.
  path = path.substr(0, path.find('?'));
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return wxtext::EqualsIgnoringAsciiCase(last, kDocument);
}

std::string MessageGate::TargetForLog(std::string_view target) {
  const std::size_t mark = target.find('?');
  if (mark == std::string_view::npos) return std::string(target);
  std::string logged(target.substr(0, mark + 1));
  std::string_view query = target.substr(mark + 1);
  // The loop runs once even for an empty query, so "/wxapi.php?" logs as received. Each field is
  // copied except an openid value, which OpenIdForLog cuts: "?a=1&openid=xyz" gives "?a=1&openid="
  // followed by the cut value.
  for (bool first = true; !query.empty() || first; first = false) {
    const std::size_t end = query.find('&');
    const std::string_view field = query.substr(0, end);
    query.remove_prefix(end == std::string_view::npos ? query.size() : end + 1);
    if (!first) logged += '&';
    if (field.starts_with("openid=")) {
      logged += "openid=";
      logged += message::OpenIdForLog(field.substr(7));
    } else {
      logged += field;
    }
    if (end == std::string_view::npos) break;
  }
  return logged;
}

std::chrono::milliseconds MessageGate::LongestHold() const {
  // A silent attempt finishes at the latest platformWait plus kMessageSilentGrace after it
  // arrived; kHoldSlack puts the connection's own limit after that.
  return settings_.platformWait + kMessageSilentGrace + kHoldSlack;
}

bool MessageGate::Receive(const ParsedRequest& request, const LoopExecutor& executor, Done done) {
  const std::string_view target(request.message.target().data(), request.message.target().size());
  const message::MessageQuery query = MessageQueryOf(target);
  // Verification uses wall-clock time, while the attempt's deadlines count on the steady clock
  // from arrived.
  const message::Verification verification = message::VerifyMessage(
      settings_.message, query, request.message.body(), std::chrono::system_clock::now());
  if (!verification.message) {
    CountMessageRefused(static_cast<std::size_t>(verification.refusal));
    // As the module logs the address check: a request without a signature (a browser, a form) is
    // no one's failed message and logs nothing.
    if (query.signature)
      LogDiagnostic(Level::Warning, "a message to wxapi.php is answered as before forwarding, as " +
                                        verification.reason);
    return false;
  }
  const message::VerifiedMessage& message = *verification.message;
  const auto arrived = std::chrono::steady_clock::now();
  const std::optional<RetryMemory::Joined> joined =
      memory_->Join(message.identity.key, arrived, [&] {
        return std::make_shared<MessageCall>(message.mode, message.identity.description, arrived);
      });
  if (!joined) {
    CountMessageRefused(kBusyRefusal);
    LogDiagnostic(Level::Warning, "a message to wxapi.php is answered as before forwarding, as " +
                                      std::to_string(kMaxMessagesInFlight) +
                                      " calls to the app are under way");
    return false;
  }
  const unsigned number = joined->call->NextAttempt();
  if (!joined->started) CountRetryJoined();
  // The attempt's number and the message's create time, together with the platform's wait, decide
  // whether another attempt can still follow. A last attempt is answered empty instead of being
  // left silent.
  const bool last =
      message::IsLastAttempt({number, message.identity.createTime, std::chrono::system_clock::now(),
                              settings_.platformWait, settings_.message.waitAcrossRetries});
  // Only the attempt that made the call posts to the app; a retry only attaches its Attempt to the
  // running call.
  if (joined->started) StartCall(executor, joined->call, message, number, last, arrived);
  // The Attempt keeps itself alive through its timer and its call, so the shared_ptr made here can
  // be dropped at once.
  std::make_shared<Attempt>(Attempt::Setup{executor, joined->call, &settings_.message, message.mode,
                                           last, arrived, settings_.platformWait, std::move(done)})
      ->Start();
  return true;
}

void MessageGate::StartCall(const LoopExecutor& executor, const std::shared_ptr<MessageCall>& call,
                            const message::VerifiedMessage& message, unsigned attempt, bool last,
                            std::chrono::steady_clock::time_point arrived) {
  AppRequest request;
  if (settings_.message.format == message::ForwardFormat::Json) {
    request.contentType = "application/json; charset=utf-8";
    request.body = message::FieldsAsJson(message.fields);
  } else {
    request.contentType = "application/xml; charset=utf-8";
    request.body = message.xml;
  }
  request.openId = message.openId;
  request.mode = std::string(message::MessageModeName(message.mode));
  // The answers of the attempts still to come, the last one's at the latest, and one wait more:
  // a reply that comes then is too late for the platform, but the log says that it came.
  const unsigned attemptsLeft =
      last ? 1u : kPlatformAttempts - std::min(attempt, kPlatformAttempts) + 1u;
  const auto deadline =
      arrived + settings_.platformWait * (attemptsLeft + 1) - kMessageAnswerMargin;
  const auto started = std::chrono::steady_clock::now();
  const std::string& key = message.identity.key;
  try {
    // The completion captures this, so the gate has to outlive the call. It also carries the key,
    // the call and the start time on to EndCall.
    client_->Call(
        executor, std::move(request), deadline,
        [this, key, call, started](AppOutcome outcome) { EndCall(key, call, outcome, started); });
  } catch (const std::exception& error) {
    // The call never started: it ends at once, and its attempts are answered empty.
    EndCall(
        key, call,
        AppFailed(AppFailure::Connect, std::string("the call could not start: ") + error.what()),
        started);
  }
}

void MessageGate::EndCall(const std::string& key, const std::shared_ptr<MessageCall>& call,
                          const AppOutcome& outcome,
                          std::chrono::steady_clock::time_point started) {
  // The duration is counted for every outcome, measured from when StartCall handed the request to
  // the client.
  CountAppDuration(std::chrono::steady_clock::now() - started);
  if (outcome.kind == AppOutcome::Kind::Failed) {
    CountAppFailure(outcome.failure);
    LogDiagnostic(Level::Warning, "the app failed on " + call->Description() + ": " +
                                      outcome.cause + "; the platform gets no reply");
  }
  // Ending the call wakes the waiting attempts. Late is true only when a last attempt was already
  // answered empty, and it changes the count only for a reply.
  const bool late = call->End(outcome);
  // Failed stays counted unless the outcome is a Reply or a NoReply.
  MessageOutcome counted = MessageOutcome::AppFailed;
  if (outcome.kind == AppOutcome::Kind::Reply && late) {
    counted = MessageOutcome::Late;
    LogDiagnostic(Level::Warning, "the app's reply to " + call->Description() +
                                      " came too late: its last attempt was answered empty");
  } else if (outcome.kind == AppOutcome::Kind::Reply) {
    counted = MessageOutcome::Reply;
  } else if (outcome.kind == AppOutcome::Kind::NoReply) {
    counted = MessageOutcome::NoReply;
  }
  CountMessage(static_cast<std::size_t>(call->Mode()), counted);
  // The memory is told last, after the call's state is final, so a retry that joins the call from
  // now on reads its end at once.
  memory_->Ended(key, *call);
}

}  // namespace host::forward
