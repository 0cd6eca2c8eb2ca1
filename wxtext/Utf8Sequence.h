// Reading UTF-8 one sequence at a time, by the Unicode standard's bounds: no overlong forms, no
// surrogates, nothing past U+10FFFF. What is not well-formed is passed over by its maximal
// ill-formed subpart, as the standard and the WHATWG decoder do when they replace it.
#pragma once

#include <cstddef>
#include <string_view>

namespace wxtext {

struct Utf8Sequence {
  std::size_t length = 0;  // bytes of the well-formed sequence; 0 when ill-formed
  std::size_t skip = 0;    // bytes to pass over: `length`, or the maximal ill-formed subpart (>= 1)
  char32_t codePoint = 0;  // when well-formed
};

// The sequence that starts at text[pos]; pos < text.size().
Utf8Sequence Utf8SequenceAt(std::string_view text, std::size_t pos) noexcept;

}  // namespace wxtext
