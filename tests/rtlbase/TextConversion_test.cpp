#include "rtlbase/TextConversion.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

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
  EXPECT_EQ(Utf8Encode(std::u16string(u"\0", 1)), std::string("\0", 1));
}

// The encoder written plainly, one unit after another and without any shortcut for ASCII: what
// the encoder must give for every text. A unit of a surrogate pair that lacks its other half is
// U+FFFD.
std::string ReferenceEncode(std::u16string_view text) {
  std::string out;
  const auto put = [&](char32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      put(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      put(high || low ? 0xFFFD : unit);
    }
  }
  return out;
}

// Appending keeps what the text held and adds what encoding alone gives.
void ExpectEncodedAsReference(const std::u16string& text) {
  const std::string expected = ReferenceEncode(text);
  EXPECT_EQ(Utf8Encode(text), expected);
  std::string appended = "kept\xE4\xBD\xA0";
  rtl::Utf8EncodeAppend(text, appended);
  EXPECT_EQ(appended, "kept\xE4\xBD\xA0" + expected);
}

TEST(Utf8Encode, AsciiRunsOfEveryLengthAroundOtherUnits) {
  // Every place in and around an eight-unit block for a unit of two and of three bytes, a
  // surrogate pair, and a surrogate without its other half.
  const std::u16string others[] = {u"\u0080",       u"\u00e9",       u"\u07ff",
                                   u"\u0800",       u"\u4f60",       u"\uffff",
                                   u"\U0001F600",   u"\U0010FFFF",   std::u16string(1, u'\xD800'),
                                   std::u16string(1, u'\xDBFF'),      std::u16string(1, u'\xDC00'),
                                   std::u16string(1, u'\xDFFF'),      std::u16string{u'\xDC00', u'\xD800'},
                                   u"\u0100"};
  const std::u16string ascii = u"signature=0123456789abcdefABCDEF&~\x7f";
  for (const std::u16string& other : others) {
    for (std::size_t before = 0; before <= 20; ++before) {
      for (const std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{17}}) {
        const std::u16string text = ascii.substr(0, before) + other + ascii.substr(before, after);
        SCOPED_TRACE(testing::PrintToString(Utf8Encode(text)));
        ExpectEncodedAsReference(text);
      }
    }
  }
  for (std::size_t length = 0; length <= ascii.size(); ++length) ExpectEncodedAsReference(ascii.substr(0, length));
}

TEST(Utf8Encode, RandomTextEncodesAsTheReferenceDoes) {
  // Mostly ASCII, as requests are, with units at the edges of each encoded length, both halves of
  // surrogate pairs, paired and alone, and any unit at all mixed in.
  const char16_t special[] = {0x0000, 0x007F, 0x0080, 0x00FF, 0x0100, 0x07FF, 0x0800, 0xD7FF,
                              0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFE, 0xFFFF};
  std::mt19937 random(20261213);
  for (int round = 0; round < 20000; ++round) {
    std::u16string text;
    const std::size_t length = random() % 70;
    while (text.size() < length) {
      const auto kind = random() % 100;
      if (kind < 75) {
        text += static_cast<char16_t>(random() % 0x80);
      } else if (kind < 85) {
        text += special[random() % std::size(special)];
      } else if (kind < 92) {
        text += static_cast<char16_t>(0xD800 + random() % 0x400);
        text += static_cast<char16_t>(0xDC00 + random() % 0x400);
      } else {
        text += static_cast<char16_t>(random() % 0x10000);
      }
    }
    SCOPED_TRACE(testing::PrintToString(ReferenceEncode(text)));
    ExpectEncodedAsReference(text);
    if (HasFailure()) break;
  }
}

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
    if (strict) EXPECT_EQ(*strict, c.replaced);
    EXPECT_EQ(Utf8DecodeReplacing(c.bytes), c.replaced);
  }
}

TEST(Utf8Decode, RoundTripsEncodedText) {
  const std::u16string text = u"x=\u4f60\u597d&\U0001F600 \u00e9";
  EXPECT_EQ(Utf8DecodeStrict(Utf8Encode(text)), text);
}

// The replacing decoder written plainly, one scalar value after another and without any shortcut
// for ASCII: what the decoder must give for every input.
std::u16string ReferenceDecodeReplacing(std::string_view bytes) {
  std::u16string out;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  for (std::size_t pos = 0; pos < bytes.size();) {
    const unsigned char lead = byte(pos);
    char32_t cp = lead;
    std::size_t need = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      cp = lead & 0x0F;
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      cp = lead & 0x07;
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
    } else if (lead >= 0x80) {
      out += u'\uFFFD';
      ++pos;
      continue;
    }
    ++pos;
    bool wellFormed = true;
    for (std::size_t k = 0; k < need; ++k, ++pos) {
      if (pos >= bytes.size() || byte(pos) < lower || byte(pos) > upper) {
        wellFormed = false;
        break;
      }
      cp = (cp << 6) | (byte(pos) & 0x3F);
      lower = 0x80;
      upper = 0xBF;
    }
    if (!wellFormed) {
      out += u'\uFFFD';
    } else if (cp < 0x10000) {
      out += static_cast<char16_t>(cp);
    } else {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return out;
}

// Appending keeps what the text held and adds what decoding alone gives.
void ExpectDecodedAsReference(const std::string& bytes) {
  const std::u16string expected = ReferenceDecodeReplacing(bytes);
  EXPECT_EQ(Utf8DecodeReplacing(bytes), expected);
  std::u16string appended = u"kept\u4f60";
  rtl::Utf8DecodeReplacingAppend(bytes, appended);
  EXPECT_EQ(appended, u"kept\u4f60" + expected);
}

TEST(Utf8Decode, AsciiRunsOfEveryLengthAroundOtherBytes) {
  // Every place in and around an eight-byte block for a multi-byte sequence, a stray byte and a
  // sequence cut off by the end of the input.
  const std::string others[] = {"\xC3\xA9", "\xE4\xBD\xA0", "\xF0\x9F\x98\x80", "\x80", "\xFF",
                                "\xED\xA0\x80", "\xF4\x90", "\xE4\xBD", "\xC2"};
  const std::string ascii = "signature=0123456789abcdefABCDEF&~\x7f";
  for (const std::string& other : others) {
    for (std::size_t before = 0; before <= 20; ++before) {
      for (const std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{17}}) {
        const std::string bytes = ascii.substr(0, before) + other + ascii.substr(before, after);
        SCOPED_TRACE(testing::PrintToString(bytes));
        ExpectDecodedAsReference(bytes);
      }
    }
  }
  for (std::size_t length = 0; length <= ascii.size(); ++length) ExpectDecodedAsReference(ascii.substr(0, length));
}

TEST(Utf8Decode, RandomBytesDecodeAsTheReferenceDoes) {
  // Mostly ASCII, as requests are, with lead bytes, continuation bytes, bytes that never occur in
  // UTF-8 and well-formed sequences mixed in.
  const unsigned char special[] = {0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                                   0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xF8, 0xFE, 0xFF};
  const std::string wellFormed[] = {"\xC3\xA9", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEF\xBF\xBD",
                                    "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"};
  std::mt19937 random(20261213);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    const std::size_t length = random() % 70;
    while (bytes.size() < length) {
      const auto kind = random() % 100;
      if (kind < 75) {
        bytes += static_cast<char>(random() % 0x80);
      } else if (kind < 85) {
        bytes += static_cast<char>(special[random() % std::size(special)]);
      } else if (kind < 95) {
        bytes += wellFormed[random() % std::size(wellFormed)];
      } else {
        bytes += static_cast<char>(random() % 0x100);
      }
    }
    SCOPED_TRACE(testing::PrintToString(bytes));
    ExpectDecodedAsReference(bytes);
    if (HasFailure()) break;
  }
}

}  // namespace
