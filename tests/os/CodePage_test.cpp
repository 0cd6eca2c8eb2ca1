#include <gtest/gtest.h>

#include "tests/support/Printable.h"

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "os/OsServices.h"
#include "rtlbase/SysUtils.h"
#ifndef _WIN32
#include <unicode/ucnv.h>

#include <optional>

#include "os/posix/CodePage.h"
#include "rtlbase/TextConversion.h"
#endif

namespace {

using wxtest::Hex;

TEST(ToSystemCodePage, KeepsAsciiAndEmptyText) {
  EXPECT_EQ(os::ToSystemCodePage(u""), "");
  EXPECT_EQ(os::ToSystemCodePage(u"1700000000987654321wxTokenAbcd"), "1700000000987654321wxTokenAbcd");
  EXPECT_EQ(os::ToSystemCodePage(std::u16string(u"a\0b", 3)), std::string("a\0b", 3));
  EXPECT_FALSE(os::SystemCodePageName().empty());
}

#ifndef _WIN32

using os::posix::CodePageConverter;
using os::posix::CodePageFromLocaleName;
using os::posix::ToCodePage;

TEST(PosixCodePage, FromLocaleName) {
  struct Case {
    const char* locale;
    const char* codePage;
  };
  const Case cases[] = {
      {"", "windows-1252"},
      {"C", "windows-1252"},
      {"POSIX", "windows-1252"},
      {"en_US", "windows-1252"},
      {"de_DE@euro", "windows-1252"},  // no codeset part: the C library's default is not looked up
      {"en_US.", "windows-1252"},
      {"xx_XX.no-such-codeset", "windows-1252"},
      {"C.UTF-8", "UTF-8"},
      {"en_US.UTF-8", "UTF-8"},
      {"en_US.utf8", "UTF-8"},
      {"zh_CN.GBK", "GBK"},
      {"zh_CN.gbk", "GBK"},
      {"zh_CN.Gbk", "GBK"},
      {"zh_CN.GB18030", "GB18030"},
      {"de_DE.ISO-8859-15@euro", "ISO-8859-15"},
      {"de_DE.iso885915@euro", "ISO-8859-15"},
      {"ja_JP.eucJP", "EUC-JP"},
      {"ru_RU.KOI8-R", "KOI8-R"},
      {"ru_RU.CP1251", "windows-1251"},
      {"en_US.CP1252", "windows-1252"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(CodePageFromLocaleName(c.locale), c.codePage);
  }
}

struct ConvertCase {
  const char* codePage;
  std::u16string text;
  std::string bytes;
};

// Fallback and substitution cases record what ICU's tables give; see the notes beside each.
const ConvertCase kConversions[] = {
    {"windows-1252", u"", ""},
    {"windows-1252", u"abc 123 =&?", "abc 123 =&?"},
    {"windows-1252", u"\u00e9", "\xE9"},
    {"windows-1252", u"\u20ac\u2013\u201c", "\x80\x96\x93"},
    {"windows-1252", u"\u4f60", "?"},
    {"windows-1252", u"\U0001F600", "??"},  // one '?' per UTF-16 unit
    {"windows-1252", u"a\U0001F600b\u4f60", "a??b?"},
    {"windows-1252", std::u16string(1, u'\xD800') + u"x", "?x"},  // lone surrogates
    {"windows-1252", std::u16string(1, u'\xDC00'), "?"},
    {"windows-1252", std::u16string(u"\0", 1), std::string("\0", 1)},
    {"windows-1252", u"\uff21\uff41\uff10", "Aa0"},  // fullwidth forms: ICU's fallback, as Windows' best fit
    {"windows-1252", u"\u0100", "?"},         // ICU has no fallback for A-macron; Windows' best fit gives 'A'
    {"windows-1252", u"\u2212", "?"},         // minus sign: likewise, Windows gives '-'
    {"GBK", u"\u4f60", "\xC4\xE3"},
    {"GBK", u"\u4f60\u597d", "\xC4\xE3\xBA\xC3"},
    {"GBK", u"x\u00e9", "x\xA8\xA6"},
    {"GBK", u"\U0001F600", "??"},
    {"GB18030", u"\U0001F600", "\x94\x39\xFC\x36"},  // GB18030 has every code point
    {"GB18030", std::u16string(1, u'\xDBFF'), "?"},
    {"ISO-8859-15", u"\u20ac", "\xA4"},
    // A stateful code page shifts back to ASCII for the '?'s.
    {"ISO-2022-JP", u"\u65e5\U0001F600", "\x1B$B\x46\x7C\x1B(B??"},
    // ISCII names the script again after a line break, though the text is ASCII throughout.
    {"ISCII,version=0", u"1\n2", "1\n\xEF\x42" "2"},
    {"ISCII,version=8", u"1\n2", "1\n\xEF\x49" "2"},
    {"UTF-8", u"\u00e9\u4f60\U0001F600", "\xC3\xA9\xE4\xBD\xA0\xF0\x9F\x98\x80"},
    {"UTF-8", std::u16string(1, u'\xD800') + u"x", "\xEF\xBF\xBDx"},  // lone surrogate: U+FFFD
    {"utf8", std::u16string(1, u'\xDC00'), "\xEF\xBF\xBD"},
    {"UTF-8", u"", ""},
};

TEST(PosixCodePage, ConvertsLikeTheTable) {
  for (const auto& c : kConversions) {
    SCOPED_TRACE(std::string(c.codePage) + ": " + Hex(c.bytes));
    EXPECT_EQ(Hex(ToCodePage(c.text, c.codePage)), Hex(c.bytes));
  }
}

TEST(PosixCodePage, LongTextConvertsWhole) {
  std::u16string text;
  std::string bytes;
  for (int i = 0; i < 5000; ++i) {
    text += u"\u4f60x\U0001F600";
    bytes += "\xC4\xE3x??";
  }
  EXPECT_EQ(ToCodePage(text, "GBK"), bytes);
}

TEST(PosixCodePage, UnknownCodePageThrows) {
  EXPECT_THROW(CodePageConverter("no-such-codeset"), rtl::Exception);
  EXPECT_THROW(ToCodePage(u"x", "no-such-codeset"), rtl::Exception);
}

TEST(PosixCodePage, OneConverterServesManyThreads) {
  const CodePageConverter gbk("GBK");
  const CodePageConverter western("windows-1252");
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2000; ++round) {
        if (gbk.Convert(u"\u4f60\U0001F600\u597d") != "\xC4\xE3??\xBA\xC3") ++mismatches[t];
        if (western.Convert(u"\u00e9\u4f60\uff21") != "\xE9?A") ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// The converter copies ASCII text without asking ICU where the code page keeps it: every ASCII
// unit alone, all of them in one text, and random ASCII texts must convert exactly as ICU
// converts them, in each code page that a locale name can give (Shift_JIS moves three controls).
TEST(PosixCodePage, AsciiShortcutConvertsLikeIcu) {
  std::u16string ascii;
  for (char16_t c = 0; c < 0x80; ++c) ascii += c;
  std::mt19937 random(11);
  std::uniform_int_distribution<int> unit(0, 0x7F);
  std::uniform_int_distribution<std::size_t> length(0, 40);
  for (const char* codeset :
       {"UTF-8", "ISO-8859-1", "ISO-8859-2", "ISO-8859-5", "ISO-8859-7", "ISO-8859-9", "ISO-8859-15",
        "KOI8-R", "KOI8-U", "CP1251", "CP1255", "GBK", "GB2312", "GB18030", "BIG5", "BIG5-HKSCS",
        "EUC-JP", "EUC-KR", "EUC-TW", "SJIS", "TIS-620", "CP1252", "TCVN5712-1", "PT154", "no-such"}) {
    const std::string codePage = CodePageFromLocaleName(std::string("xx_YY.") + codeset);
    SCOPED_TRACE(std::string(codeset) + " = " + codePage);
    const CodePageConverter converter(codePage.c_str());
    EXPECT_EQ(Hex(converter.Convert(ascii)), Hex(converter.ConvertWithIcu(ascii)));
    for (std::size_t i = 0; i < ascii.size(); ++i)
      ASSERT_EQ(Hex(converter.Convert(ascii.substr(i, 1))), Hex(converter.ConvertWithIcu(ascii.substr(i, 1))));
    for (int i = 0; i < 500; ++i) {
      std::u16string text(length(random), u' ');
      for (auto& c : text) c = static_cast<char16_t>(unit(random));
      ASSERT_EQ(Hex(converter.Convert(text)), Hex(converter.ConvertWithIcu(text)));
    }
  }
  // The three controls that Shift_JIS moves are the ones where the shortcut must not be taken.
  EXPECT_EQ(Hex(ToCodePage(u"\x1A\x1C\x7F", "Shift_JIS")), "7F 1A 1C");
}

// Every converter that ICU has is either refused when it is made (rtl::Exception) or converts
// ASCII text exactly as ICU does, shortcut or not, and mixed text without failing: so no locale
// can make the module sign other bytes than ICU gives, nor crash it.
TEST(PosixCodePage, EveryIcuConverterConvertsLikeIcuOrIsRefused) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> ascii(0, 0x7F);
  std::uniform_int_distribution<int> anyUnit(0, 0xFFFF);
  std::uniform_int_distribution<std::size_t> length(0, 24);
  const auto randomText = [&](bool mixed) {
    std::u16string text(length(random), u' ');
    for (auto& c : text) c = static_cast<char16_t>(mixed && random() % 4 == 0 ? anyUnit(random) : ascii(random));
    return text;
  };
  int usable = 0;
  for (int32_t i = 0; i < ucnv_countAvailable(); ++i) {
    const char* name = ucnv_getAvailableName(i);
    SCOPED_TRACE(name);
    std::optional<CodePageConverter> converter;
    try {
      converter.emplace(name);
    } catch (const rtl::Exception&) {
      continue;
    }
    ++usable;
    for (int round = 0; round < 100; ++round) {
      const std::u16string text = randomText(false);
      ASSERT_EQ(Hex(converter->Convert(text)), Hex(converter->ConvertWithIcu(text))) << Hex(rtl::Utf8Encode(text));
      const std::u16string mixed = randomText(true);
      EXPECT_EQ(converter->Convert(mixed), converter->ConvertWithIcu(mixed));
    }
  }
  EXPECT_GT(usable, 200);
}

TEST(PosixCodePage, RefusesTheConvertersThatFailOnceSetUp) {
  // X11's compound text crashes ICU 72 on its next conversion once it is given a substitute.
  EXPECT_THROW(CodePageConverter("x11-compound-text"), rtl::Exception);
  EXPECT_EQ(CodePageFromLocaleName("en_US.x11-compound-text"), "x11-compound-text");
}

// Whether text is copied without ICU, against ICU's answer for each unit alone: one unit that
// is not ASCII, or an ASCII control that Shift_JIS moves, at every place of texts of every length
// around the blocks that are looked at together.
TEST(PosixCodePage, KeepsOnlyTextWhoseEveryUnitIcuWritesAsItself) {
  const std::u16string base = u"1700000000AbcdefGhijk123456789";
  const char16_t others[] = {0x0080, 0x00E9, 0x0100, 0x4F60, 0xD800, 0xDC00, 0xFF80, 0xFFFF, 0x001A, 0x007F};
  for (const char* codePage : {"UTF-8", "windows-1252", "Shift_JIS"}) {
    SCOPED_TRACE(codePage);
    const CodePageConverter converter(codePage);
    const auto writesItself = [&](char16_t c) {
      return c < 0x80 && converter.ConvertWithIcu(std::u16string_view(&c, 1)) == std::string(1, static_cast<char>(c));
    };
    for (std::size_t length = 0; length <= 20; ++length) {
      const std::u16string ascii = base.substr(0, length);
      EXPECT_TRUE(converter.Keeps(ascii)) << length;
      for (const char16_t other : others)
        for (std::size_t at = 0; at <= length; ++at) {
          const std::u16string text = ascii.substr(0, at) + other + ascii.substr(at);
          ASSERT_EQ(converter.Keeps(text), writesItself(other)) << length << " " << at << " " << int(other);
        }
    }
  }
}

TEST(PosixCodePage, SystemConversionUsesTheSystemCodePage) {
  const std::u16string text = u"x\u00e9\u4f60\U0001F600" + std::u16string(1, u'\xD800');
  EXPECT_EQ(os::ToSystemCodePage(text), ToCodePage(text, os::SystemCodePageName().c_str()));
}

#endif  // _WIN32

}  // namespace
