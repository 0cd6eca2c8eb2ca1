// Where a connection hands a message POST when forwarding is on (docs/messages.md): the gate
// verifies it at once, and either gives it back to be answered by the module as before (refused)
// or takes it, and answers it later on the connection's own loop.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "host/base/Limits.h"
#include "host/http/HttpTypes.h"
#include "host/message/MessageSettings.h"
#include "host/message/MessageVerification.h"
#include "host/net/LoopTypes.h"

namespace host::forward {

// How a message taken by the gate is answered.
struct MessageAnswer {
  // Silent: the connection is closed without an answer, so that the platform tries again.
  enum class Kind { Reply, Silent };
  Kind kind = Kind::Reply;
  std::string contentType;
  std::string body;  // empty: no reply
};

struct GateSettings {
  message::MessageSettings message;
  // The platform's wait for each attempt; shorter only in tests (--platform-wait-ms).
  std::chrono::milliseconds platformWait = kPlatformAnswerWait;
};

class AppClient;
class MessageCall;
class RetryMemory;
struct AppOutcome;

class MessageGate {
 public:
  // Throws message::SettingsError for an app URL that cannot be used (AppUrl.h, AppClient.h).
  explicit MessageGate(GateSettings settings);
  ~MessageGate();
  MessageGate(const MessageGate&) = delete;
  MessageGate& operator=(const MessageGate&) = delete;

  // scheme://host:port of the app, for the start's message.
  std::string AppOrigin() const;

  // A request for the gate: a POST to the document wxapi.php, in any folder and letter case, as
  // the module finds its handler (the path as received, not decoded).
  static bool Takes(const HttpRequest& request);

  // The request target as the access log shows a request that Takes: the follower's openid cut
  // to its first characters, as no log holds a whole openid.
  static std::string TargetForLog(std::string_view target);

  using Done = std::function<void(MessageAnswer)>;
  // Verifies the message. Refused: false, the reason logged; the module answers it (also when
  // too many calls are in flight for a new message). Taken: true, and `done` is called once,
  // through `executor` (never from within this call), at the latest LongestHold() after now: with
  // the app's reply, empty, or silent. A new message is posted to the app from `executor`'s loop;
  // an attempt of a message already known joins its call.
  bool Receive(const ParsedRequest& request, const LoopExecutor& executor, Done done);

  // The longest a taken message waits for its answer: what a connection allows before it gives
  // up on it.
  std::chrono::milliseconds LongestHold() const;

 private:
  // A new message's call to the app, started on `executor`, given the time of the attempts to
  // come.
  void StartCall(const LoopExecutor& executor, const std::shared_ptr<MessageCall>& call,
                 const message::VerifiedMessage& message, unsigned attempt, bool last,
                 std::chrono::steady_clock::time_point arrived);
  void EndCall(const std::string& key, const std::shared_ptr<MessageCall>& call,
               const AppOutcome& outcome, std::chrono::steady_clock::time_point started);

  GateSettings settings_;
  std::unique_ptr<AppClient> client_;
  std::unique_ptr<RetryMemory> memory_;
};

}  // namespace host::forward
