// SHA-1 from the system's cryptography (OpenSSL on Linux, CNG on Windows), not the module's own
// code: the messages' signatures are made with it, so is a Windows service's SID from its name
// (host/service/ServiceAccount_win32.cpp; wine's ntdll has no RtlCreateServiceSid), and
// `wxhost check`'s when it is given the token (--token-file), so that such a check catches a
// server whose digest is wrong, which a shared implementation would not. Without a token file the
// check has the module sign, with the module's own SHA-1.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace host::message {

inline constexpr std::size_t kSha1DigestBytes = 20;

// Throws Error when the system offers no SHA-1.
std::array<unsigned char, kSha1DigestBytes> Sha1(std::string_view bytes);

}  // namespace host::message
