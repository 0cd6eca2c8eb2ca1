#include "wxtext/Utf8Sequence.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/Printable.h"
#include "wxtext/HexDigit.h"

namespace {

using wxtest::Hex;

// The Unicode standard's table of well-formed sequences (3.9, table 3-7) at each edge, and the
// maximal ill-formed subparts that a decoder replaces one U+FFFD each (table 3-8's examples).
TEST(Utf8SequenceAt, ReadsWellFormedSequencesAndPassesOverMaximalSubparts) {
  struct Case {
    std::string bytes;
    std::size_t length;
    std::size_t skip;
    char32_t codePoint;
  };
  const Case cases[] = {
      {std::string("\0", 1), 1, 1, 0},
      {"\x7F", 1, 1, 0x7F},
      {"\xC2\x80", 2, 2, 0x80},
      {"\xDF\xBF", 2, 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 3, 0x800},
      {"\xED\x9F\xBF", 3, 3, 0xD7FF},
      {"\xEE\x80\x80", 3, 3, 0xE000},
      {"\xEF\xBF\xBF", 3, 3, 0xFFFF},
      {"\xF0\x90\x80\x80", 4, 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", 4, 4, 0x10FFFF},
      {"\xE4\xBD\xA0x", 3, 3, 0x4F60},  // only the sequence at the start
      {"\x80", 0, 1, 0},                 // a continuation byte alone
      {"\xC0\xAF", 0, 1, 0},             // overlong lead bytes are never well-formed
      {"\xC1\xBF", 0, 1, 0},
      {"\xE0\x80\x80", 0, 1, 0},  // overlong three-byte form: the second byte is out of range
      {"\xED\xA0\x80", 0, 1, 0},  // a surrogate
      {"\xF0\x80\x80\x80", 0, 1, 0},
      {"\xF4\x90\x80\x80", 0, 1, 0},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0, 1, 0},
      {"\xFF", 0, 1, 0},
      {"\xC2", 0, 1, 0},              // cut short at the end
      {"\xE4\xBD", 0, 2, 0},          // a valid start, cut: one subpart
      {"\xF0\x9F\x98", 0, 3, 0},
      {"\xF0\x9F\x98x", 0, 3, 0},     // a valid start, then ASCII
      {"\xE4\xBDx", 0, 2, 0},
      {"\xC2\xC2\x80", 0, 1, 0},      // the next lead byte starts anew
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.bytes));
    const wxtext::Utf8Sequence sequence = wxtext::Utf8SequenceAt(c.bytes, 0);
    EXPECT_EQ(sequence.length, c.length);
    EXPECT_EQ(sequence.skip, c.skip);
    if (c.length != 0) EXPECT_EQ(sequence.codePoint, c.codePoint);
  }
}

TEST(Utf8SequenceAt, ReadsFromThePlaceGiven) {
  const std::string text = "a\xC3\xA9\xE4";
  EXPECT_EQ(wxtext::Utf8SequenceAt(text, 1).codePoint, U'\u00e9');
  EXPECT_EQ(wxtext::Utf8SequenceAt(text, 3).length, 0u);
  EXPECT_EQ(wxtext::Utf8SequenceAt(text, 3).skip, 1u);
}

TEST(HexDigitValue, EveryCharacter) {
  const std::string digits = "0123456789abcdef";
  for (int c = -128; c < 128; ++c) {
    const char ch = static_cast<char>(c);
    const auto lower = digits.find(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    const int expected = c != 0 && lower != std::string::npos ? static_cast<int>(lower) : -1;
    EXPECT_EQ(wxtext::HexDigitValue(ch), expected) << c;
  }
}

}  // namespace
