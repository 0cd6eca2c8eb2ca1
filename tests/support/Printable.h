// Readable forms of text and bytes for test failure messages.
#pragma once

#include <string>
#include <string_view>

namespace wxtest {

// Text with everything outside printable ASCII written as \uXXXX.
inline std::string Printable(std::u16string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char16_t unit : text) {
    if (unit >= 0x20 && unit < 0x7F) {
      out += static_cast<char>(unit);
    } else {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(unit >> shift) & 15];
    }
  }
  return out;
}

// Bytes as uppercase hex pairs separated by spaces.
inline std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char byte : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

}  // namespace wxtest
