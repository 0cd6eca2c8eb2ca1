// Hexadecimal digits both ways: the value of one, as percent-escapes in URLs and forms carry
// them; bytes written as lowercase digits, as digests, tokens and session ids are, or as
// uppercase ones, as the escapes of log lines and certificate names are.
#pragma once

#include <cstdint>
#include <string>

namespace wxtext {

// 0-15 for '0'-'9', 'a'-'f' and 'A'-'F'; -1 for any other code unit (of any width: char,
// char16_t, wchar_t).
template <class Char>
constexpr int HexDigitValue(Char c) noexcept {
  if (c >= Char('0') && c <= Char('9')) return static_cast<int>(c - Char('0'));
  if (c >= Char('a') && c <= Char('f')) return static_cast<int>(c - Char('a')) + 10;
  if (c >= Char('A') && c <= Char('F')) return static_cast<int>(c - Char('A')) + 10;
  return -1;
}

// The lowercase digit of the value's low four bits.
constexpr char LowerHexDigit(unsigned value) noexcept { return "0123456789abcdef"[value & 0xF]; }

// Appends each byte of `bytes` (a range of std::uint8_t or unsigned char) as two lowercase
// digits, the high one first.
template <class Bytes>
void AppendLowerHex(const Bytes& bytes, std::string& text) {
  for (const std::uint8_t byte : bytes) {
    text += LowerHexDigit(byte >> 4);
    text += LowerHexDigit(byte);
  }
}

// The uppercase digit of the value's low four bits.
constexpr char UpperHexDigit(unsigned value) noexcept { return "0123456789ABCDEF"[value & 0xF]; }

// Appends each byte of `bytes` as two uppercase digits, the high one first.
template <class Bytes>
void AppendUpperHex(const Bytes& bytes, std::string& text) {
  for (const std::uint8_t byte : bytes) {
    text += UpperHexDigit(byte >> 4);
    text += UpperHexDigit(byte);
  }
}

}  // namespace wxtext
