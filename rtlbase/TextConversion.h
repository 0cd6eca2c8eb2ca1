// Conversions between text (UTF-16) and UTF-8 bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rtl {

// UTF-16 to UTF-8, without a byte-order mark. A lone surrogate becomes U+FFFD.
std::string Utf8Encode(std::u16string_view text);
// The same, appended to `out`.
void Utf8EncodeAppend(std::u16string_view text, std::string& out);

// Strict UTF-8 decoding: std::nullopt when the bytes are not well-formed UTF-8
// (overlong forms, surrogates, values past U+10FFFF and truncated sequences are all rejected).
std::optional<std::u16string> Utf8DecodeStrict(std::string_view bytes);

// UTF-8 decoding that replaces each maximal ill-formed subpart with U+FFFD, as browsers
// and the WHATWG Encoding Standard do.
std::u16string Utf8DecodeReplacing(std::string_view bytes);
// The same, appended to `out`.
void Utf8DecodeReplacingAppend(std::string_view bytes, std::u16string& out);

}  // namespace rtl
