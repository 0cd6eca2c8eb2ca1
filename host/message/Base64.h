// Base64 (RFC 4648, the standard alphabet with '=' padding), as the platform writes its
// EncodingAESKey and the encrypted envelope. Written here rather than taken from the system's
// cryptography: it is the same few lines on both systems, where OpenSSL's decoder (Linux) and
// CryptStringToBinary (Windows) disagree on whitespace and padding, and it must read both
// forms exactly alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host::message {

// The bytes of `text`, or none when it is not Base64: a length that is not a multiple of 4, a
// character outside the alphabet (whitespace included), '=' anywhere but in the last two places.
// Bits of the last character that fall beyond the last byte are ignored, as the platform's own
// decoders ignore them (a random 43-character key rarely has them zero).
std::optional<std::string> DecodeBase64(std::string_view text);

// `bytes` as Base64 with padding.
std::string EncodeBase64(std::string_view bytes);

}  // namespace host::message
