/*
 * Gives `wxhost check` the platform's verification signature by passing the token, timestamp and
 * nonce to the message module.
 */
#include "host/check/PlatformSignature.h"

#include "host/message/MessageSignature.h"

namespace host {

std::string PlatformSignature(std::string_view token, std::string_view timestamp,
                              std::string_view nonce) {
  return message::RequestSignature(token, timestamp, nonce);
}

}  // namespace host
