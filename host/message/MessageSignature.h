// The platform's signatures: the SHA-1 (40 lowercase hexadecimal digits) of strings sorted in
// plain byte order and joined. `signature` covers the token, the timestamp and the nonce (as for
// the address check); a message's `msg_signature` adds the text of its Encrypt element, and a
// reply's MsgSignature is made the same way.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace host::message {

std::string SortedSha1Hex(std::span<const std::string_view> parts);

std::string RequestSignature(std::string_view token, std::string_view timestamp,
                             std::string_view nonce);
std::string EnvelopeSignature(std::string_view token, std::string_view timestamp,
                              std::string_view nonce, std::string_view encrypted);

// Whether a received signature is the expected one, looking at every character whatever the
// received one holds, so that the time taken tells nothing of how much of it was right.
bool SignatureMatches(std::string_view expected, std::string_view received);

}  // namespace host::message
