// Random bytes for what must not be guessed: the 16 bytes that start an envelope and the nonce of
// a reply. From the system's generator: OpenSSL's on Linux, CNG's on Windows.
#pragma once

#include <cstddef>
#include <span>

namespace host::message {

// Throws Error when the system's generator fails.
void FillRandomBytes(std::span<unsigned char> bytes);

}  // namespace host::message
