// Reading UTF-8 one sequence at a time, by the Unicode standard's bounds: no overlong forms, no
// surrogates, nothing past U+10FFFF. What is not well-formed is passed over by its maximal
// ill-formed subpart, as the standard and the WHATWG decoder do when they replace it. And writing
// one code point's sequence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wxtext {

struct Utf8Sequence {
  std::size_t length = 0;  // bytes of the well-formed sequence; 0 when ill-formed
  std::size_t skip = 0;    // bytes to pass over: `length`, or the maximal ill-formed subpart (>= 1)
  char32_t codePoint = 0;  // when well-formed
};

// The sequence that starts at text[pos]; pos < text.size().
Utf8Sequence Utf8SequenceAt(std::string_view text, std::size_t pos) noexcept;

// The longest sequence a code point takes.
inline constexpr std::size_t kMaxUtf8SequenceBytes = 4;

// Writes the sequence of `cp` (at most U+10FFFF, not a surrogate) at `dst`, which has room for
// kMaxUtf8SequenceBytes, and returns the position after it. Inline: text conversions call it for
// every character.
inline char* PutUtf8Sequence(char* dst, char32_t cp) noexcept {
  if (cp < 0x80) {
    *dst++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *dst++ = static_cast<char>(0xC0 | (cp >> 6));
    *dst++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *dst++ = static_cast<char>(0xE0 | (cp >> 12));
    *dst++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *dst++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *dst++ = static_cast<char>(0xF0 | (cp >> 18));
    *dst++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *dst++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *dst++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return dst;
}

// The same, appended to `out`.
inline void AppendUtf8Sequence(char32_t cp, std::string& out) {
  char bytes[kMaxUtf8SequenceBytes];
  out.append(bytes, PutUtf8Sequence(bytes, cp));
}

}  // namespace wxtext
