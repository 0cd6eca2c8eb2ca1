// `wxhost check URL --message`: a signed text message posted to the interface address as the
// platform posts one (docs/messages.md), encrypted in compatible or safe mode, and what is wrong
// with the answer: the status, the time, and the reply (none, plain XML, or an envelope whose
// signature, key and AppID must be the account's).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/check/CheckReport.h"
#include "host/check/VerificationRequest.h"
#include "host/message/Aes256Cbc.h"
#include "host/message/MessageVerification.h"

namespace host {

// What the message is signed and sealed with: [WX] Token, AppID and EncodingAESKey of a settings
// file (the one reader of host/message), or the token of a token file.
struct MessageCheckSettings {
  std::string source;  // where they come from, for the report
  std::string token;
  std::string appId;
  std::optional<message::AesKey> key;
};

// From `settingsFile` (app.cfg, or a file of its form), with the token of `tokenFile` instead when
// given. Throws TokenUnavailable when there is no token, message::SettingsError for a key that
// cannot be used.
MessageCheckSettings LoadMessageCheckSettings(
    const std::filesystem::path& settingsFile,
    const std::optional<std::filesystem::path>& tokenFile);

// The mode of the message: the one asked for, else safe with a key and plain without. Throws
// Error when an encrypted mode is asked for without a key.
message::MessageMode MessageCheckMode(const MessageCheckSettings& settings,
                                      std::optional<message::MessageMode> asked);

// One message as the platform posts it.
struct MessageProbe {
  message::MessageMode mode = message::MessageMode::Plain;
  QueryParameters query;  // signature, timestamp, nonce, openid (and encrypt_type, msg_signature)
  std::string body;
  std::string message;      // the XML inside
  std::string openId;       // the sender, whom a reply must be addressed to
  std::string accountName;  // the account (ToUserName), whom a reply must come from
};

// A text message of a made-up follower, with a fresh MsgId, timestamp and nonce.
MessageProbe MakeMessageProbe(const MessageCheckSettings& settings, message::MessageMode mode,
                              std::chrono::system_clock::time_point now);

struct MessageFinding {
  Verdict verdict;
  std::string check;
  std::string reason;
};

// Pure. What the answer `body` (of status 200) to `probe` says: no reply, a reply in the mode
// (its envelope opened and checked), or what is wrong with it.
std::vector<MessageFinding> JudgeMessageAnswer(const MessageProbe& probe,
                                               const MessageCheckSettings& settings,
                                               const std::string& body);

}  // namespace host
