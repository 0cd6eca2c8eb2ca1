/*
 * Checks the UTF-16 to UTF-8 encoder and the two UTF-8 decoders against fixed cases. The encoder
 * cases cover output of one to four bytes, a lone surrogate becoming EF BF BD, and an embedded NUL
 * kept as a byte. One table drives both decoders: the strict decoder must return no value exactly
 * where the replacing decoder inserts U+FFFD, and must match it otherwise. A round trip checks
 * that strict decoding of encoded text gives the text back.
 */
#include "rtl/TextConversion.h"

#include <gtest/gtest.h>

namespace {

using rtl::Utf8DecodeReplacing;
using rtl::Utf8DecodeStrict;
using rtl::Utf8Encode;

TEST(Utf8Encode, EncodesEveryLengthAndReplacesLoneSurrogates) {
  EXPECT_EQ(Utf8Encode(u"a"), "a");
  EXPECT_EQ(Utf8Encode(u"\u00e9"), "\xC3\xA9");
  EXPECT_EQ(Utf8Encode(u"\u4f60"), "\xE4\xBD\xA0");
  EXPECT_EQ(Utf8Encode(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8Encode(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf8Encode(std::u16string(1, u'\xDC00') + u"x"), "\xEF\xBF\xBDx");
  // Both strings are built with an explicit length of one, so the NUL unit counts as text rather
  // than ending it.
  EXPECT_EQ(Utf8Encode(std::u16string(u"\0", 1)), std::string("\0", 1));
}

// `replaced` is what the replacing decoder must give, and also what the strict decoder must give
// when `wellFormed` is true.
struct DecodeCase {
  const char* bytes;
  bool wellFormed;
  std::u16string replaced;
};

TEST(Utf8Decode, StrictRejectsWhatReplacingMarks) {
  const DecodeCase cases[] = {
      {"", true, u""},
      {"abc", true, u"abc"},
      {"\xE4\xBD\xA0", true, u"\u4f60"},
      {"\xF0\x9F\x98\x80", true, u"\U0001F600"},
      {"\xFF", false, u"\uFFFD"},
      {"a\x80z", false, u"a\uFFFDz"},
      {"\xC0\xAF", false, u"\uFFFD\uFFFD"},          // overlong
      {"\xED\xA0\x80", false, u"\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"\xF4\x90\x80\x80", false, u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xE4\xBD", false, u"\uFFFD"},                  // truncated: one maximal subpart
      {"\xE4\xBDz", false, u"\uFFFDz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const auto strict = Utf8DecodeStrict(c.bytes);
    EXPECT_EQ(strict.has_value(), c.wellFormed);
    // Only a well-formed case has a strict result to compare, and its expected text holds no
    // U+FFFD.
    if (strict) EXPECT_EQ(*strict, c.replaced);
    EXPECT_EQ(Utf8DecodeReplacing(c.bytes), c.replaced);
  }
}

TEST(Utf8Decode, RoundTripsEncodedText) {
  const std::u16string text = u"x=\u4f60\u597d&\U0001F600 \u00e9";
  EXPECT_EQ(Utf8DecodeStrict(Utf8Encode(text)), text);
}

}  // namespace
