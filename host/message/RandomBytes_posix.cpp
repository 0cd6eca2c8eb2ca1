/*
 * Fills a span from OpenSSL's generator and throws Error when it reports failure.
 */
#include <openssl/rand.h>

#include <climits>

#include "host/base/Error.h"
#include "host/message/RandomBytes.h"

namespace host::message {

void FillRandomBytes(std::span<unsigned char> bytes) {
  // RAND_bytes takes an int length, so a larger span is refused before the cast.
  if (bytes.size() > INT_MAX || RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw Error("OpenSSL's random generator failed");
}

}  // namespace host::message
