// The tokens that the messaging platform's console takes: 3 to 32 ASCII letters and digits. One
// rule for both sides of the interface: the module warns when it loads a token outside it, and
// wxhost check and sign report one, whether they read the token from a file or have the module
// judge its own (WXTokenFault, ModuleAbi.h), so that the server and the check cannot disagree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wxpacket {

inline constexpr std::size_t kPlatformTokenMinLength = 3;
inline constexpr std::size_t kPlatformTokenMaxLength = 32;

// What the console finds wrong with a token, the first of these that applies. The values cross
// the module's boundary (WXTokenFault), so each keeps its number.
enum class TokenFault : int { None = 0, TooShort = 1, TooLong = 2, NotLettersAndDigits = 3 };

// `token` is UTF-8; its length is counted in characters, not bytes.
TokenFault PlatformTokenFault(std::string_view token);

// The console's rule and what breaks it, e.g. "the console takes only 3 to 32 letters and
// digits, and it is longer than 32 characters"; never the token itself. Empty for None.
std::string DescribeTokenFault(TokenFault fault);

}  // namespace wxpacket
