// The answer to the platform that carries a reply: in plain mode the reply's XML as it is; in
// compatible and safe mode the reply sealed in an envelope with the current key, and signed as
// msg_signature is, with a timestamp and a nonce of its own.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "host/message/Envelope.h"
#include "host/message/MessageSettings.h"
#include "host/message/MessageVerification.h"

namespace host::message {

// The encrypted answer's body, from all its parts: for the known-answer tests.
std::string SealedReplyBody(const MessageSettings& settings, std::string_view reply,
                            std::string_view timestamp, std::string_view nonce,
                            const EnvelopeRandom& random);

// The body answering a message of `mode` with `reply`: the current time and a fresh nonce and
// envelope in the encrypted modes.
std::string ReplyBody(const MessageSettings& settings, MessageMode mode, std::string_view reply,
                      std::chrono::system_clock::time_point now);

}  // namespace host::message
