// SHA-1 for the platform's signatures, from the system's cryptography (OpenSSL on Linux, CNG on
// Windows) and never from the module's own code: `wxhost check` must catch a server whose digest
// is wrong, which a shared implementation would not, and the messages' signatures are made with
// the same one.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace host::message {

inline constexpr std::size_t kSha1DigestBytes = 20;

// Throws Error when the system offers no SHA-1.
std::array<unsigned char, kSha1DigestBytes> Sha1(std::string_view bytes);

}  // namespace host::message
