// The text of a new app.cfg, as the Debian package makes it (deploy/debian/postinst): the shipped
// app.cfg.example with its empty "Token=" line filled in with 32 hexadecimal digits (128 random
// bits: letters and digits, as the platform's console takes them).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace host {

// The bytes a token is made of.
inline constexpr std::size_t kTokenRandomBytes = 16;

// 32 lowercase hexadecimal digits.
std::string TokenFromRandomBytes(std::span<const std::uint8_t, kTokenRandomBytes> bytes);

// `example` with its one empty "Token=" line filled in; lines end with `lineEnd`. Throws
// std::logic_error when the example has not exactly one such line.
std::string SettingsWithToken(std::string_view example, std::string_view token,
                              std::string_view lineEnd);

// The shipped app.cfg.example, compiled in.
std::string_view SettingsExample();

}  // namespace host
