#include <gtest/gtest.h>

#include "tests/support/Printable.h"

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "os/OsServices.h"
#ifndef _WIN32
#include "os/posix/Collation.h"
#include "os/posix/LocaleEnvironment.h"
#endif

namespace {

using wxtest::Printable;

int Sign(int value) { return (value > 0) - (value < 0); }

struct CompareCase {
  std::u16string a, b;
  int expected;  // -1, 0 or 1
};

// What every locale agrees on, so that it holds for the system comparison wherever the tests run.
const CompareCase kEveryLocale[] = {
    {u"", u"", 0},
    {u"", u"a", -1},
    {u"", u"0", -1},
    {u"abc", u"ABC", 0},
    {u"Nonce", u"nONCE", 0},  // no i: in a Turkish locale I is not its capital
    {u"10", u"9", -1},
    {u"12", u"123", -1},
    {u"1700000000", u"1700000001", -1},
    {u"987654321", u"1700000000", 1},
    {u"1700000000", u"wxTokenAbcd", -1},
    {u"9999999999", u"aaaaaaaaaaa", -1},
    {u"\u00e9", u"\u00c9", 0},   // case does not count
    {u"\u00e9", u"e\u0301", 0},  // one text, two spellings
    // Whether "e" comes before "\u00e9" depends on the locale: Chinese puts pinyin's tones first.
};

TEST(CompareTextIgnoreCase, AgreesWithTheTableForEveryLocale) {
  for (const auto& c : kEveryLocale) {
    SCOPED_TRACE(Printable(c.a) + " vs " + Printable(c.b));
    EXPECT_EQ(Sign(os::CompareTextIgnoreCase(c.a, c.b)), c.expected);
    EXPECT_EQ(Sign(os::CompareTextIgnoreCase(c.b, c.a)), -c.expected);
  }
}

TEST(CompareTextIgnoreCase, GivesTheSameAnswersFromManyThreads) {
  std::vector<int> expected;
  for (const auto& c : kEveryLocale) expected.push_back(Sign(os::CompareTextIgnoreCase(c.a, c.b)));
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2000; ++round) {
        std::size_t i = 0;
        for (const auto& c : kEveryLocale) {
          if (Sign(os::CompareTextIgnoreCase(c.a, c.b)) != expected[i++]) ++mismatches[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

#ifndef _WIN32

using os::posix::CollationLocaleFromPosixName;
using os::posix::Collator;

TEST(PosixCollation, RootLocaleOrdersLikeTheTable) {
  const CompareCase cases[] = {
      // Punctuation and spaces count (non-ignorable) and come before digits and letters.
      {u"a-b", u"ab", -1},
      {u"it's", u"its", -1},
      {u"a b", u"ab", -1},
      {u"!", u"0", -1},
      {u"_", u"-", -1},  // the root order of punctuation, not the ASCII order
      {u"-", u"0", -1},
      {u"$", u"0", -1},  // currency signs before digits
      {u"9", u"a", -1},
      // Control characters are ignored completely.
      {u"a\u0001b", u"ab", 0},
      {std::u16string(u"a\0b", 3), u"ab", 0},
      // Secondary differences (accents) count, tertiary ones (case, width) do not.
      {u"e", u"\u00e9", -1},
      {u"\u00e9", u"f", -1},
      {u"cote", u"cot\u00e9", -1},
      {u"cot\u00e9", u"c\u00f4te", -1},
      {u"stra\u00dfe", u"STRASSE", 1},  // sharp s is ss with a secondary difference
      {u"\u00df", u"st", -1},
      {u"\uff21", u"a", 0},  // fullwidth A
      {u"\u03a3", u"\u03c2", 0},  // capital and final sigma
      {u"I", u"i", 0},
      // Scripts: Latin before Greek before Han; Han by code point.
      {u"z", u"\u03b1", -1},
      {u"z", u"\u4f60", -1},
      {u"\u4f60", u"\u597d", -1},
      {u"\U0001F600", u"\U0001F601", -1},
  };
  const Collator root("");
  const Collator english("en_US");
  for (const auto& c : cases) {
    SCOPED_TRACE(Printable(c.a) + " vs " + Printable(c.b));
    EXPECT_EQ(Sign(root.Compare(c.a, c.b)), c.expected);
    EXPECT_EQ(Sign(root.Compare(c.b, c.a)), -c.expected);
    EXPECT_EQ(Sign(english.Compare(c.a, c.b)), c.expected);
  }
  for (const auto& c : kEveryLocale) {
    SCOPED_TRACE(Printable(c.a) + " vs " + Printable(c.b));
    EXPECT_EQ(Sign(root.Compare(c.a, c.b)), c.expected);
  }
}

TEST(PosixCollation, LocalesTailorTheOrder) {
  struct Case {
    const char* locale;
    std::u16string a, b;
    int expected;
  };
  const Case cases[] = {
      {"tr_TR", u"I", u"i", -1},           // I is the capital of dotless i, a letter before i
      {"tr_TR", u"\u0130", u"i", 0},       // dotted capital I is i's capital
      {"fr_CA", u"c\u00f4te", u"cot\u00e9", -1},  // accents weighed from the end
      {"zh_CN", u"\u597d", u"\u4f60", -1},  // pinyin: hao before ni
      {"sv_SE", u"z", u"\u00e5", -1},       // å is a letter after z
      {"", u"\u00e5", u"b", -1},            // ... which the root order files under a
      {"sr_Latn_RS", u"c", u"\u010d", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + ": " + Printable(c.a) + " vs " + Printable(c.b));
    EXPECT_EQ(Sign(Collator(c.locale).Compare(c.a, c.b)), c.expected);
  }
}

TEST(PosixCollation, UnknownOrUnreadableLocalesGetTheRootOrder) {
  for (const char* locale : {"xx_YY", "/usr/lib/locale/foo", "@@@"}) {
    SCOPED_TRACE(locale);
    const Collator collator(locale);
    EXPECT_EQ(collator.Compare(u"abc", u"ABC"), 0);
    EXPECT_LT(collator.Compare(u"a-b", u"ab"), 0);
    EXPECT_EQ(collator.ActualLocale(), "root");
  }
  EXPECT_EQ(Collator("tr_TR").ActualLocale(), "tr");
}

// Letters and digits alone, the values the verification handler sorts, compare like their
// lowercase forms in code order (digits before letters), shorter prefix first.
TEST(PosixCollation, LettersAndDigitsCompareLikeTheirLowercaseCodes) {
  static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::mt19937 random(42);
  std::uniform_int_distribution<std::size_t> letter(0, sizeof kAlphabet - 2);
  std::uniform_int_distribution<std::size_t> length(0, 12);
  auto randomText = [&] {
    std::u16string text(length(random), u' ');
    for (auto& unit : text) unit = static_cast<char16_t>(kAlphabet[letter(random)]);
    return text;
  };
  auto lower = [](std::u16string text) {
    for (auto& unit : text) unit = static_cast<char16_t>(std::tolower(static_cast<int>(unit)));
    return text;
  };
  const Collator root("");
  const Collator english("en_US");
  for (int i = 0; i < 100000; ++i) {
    std::u16string a = randomText();
    // Half of the pairs share a prefix, so that later characters decide.
    std::u16string b = i % 2 ? randomText() : a.substr(0, a.size() / 2) + randomText();
    const int expected = Sign(lower(a).compare(lower(b)));
    ASSERT_EQ(Sign(root.Compare(a, b)), expected) << Printable(a) << " vs " << Printable(b);
    ASSERT_EQ(Sign(english.Compare(a, b)), expected) << Printable(a) << " vs " << Printable(b);
  }
}

// The shortcut for printable ASCII text must give exactly ICU's answers: every pair of texts of
// at most one character (controls and DEL included, where ICU decides), then random pairs of
// printable ASCII text and of the letters and digits the platform sends, half of them sharing a
// prefix so that later characters decide, in locales with and without tailorings of ASCII.
TEST(PosixCollation, AsciiShortcutGivesTheCollatorsAnswers) {
  static constexpr char kPlatformAlphabet[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::vector<std::u16string> shortTexts = {u""};
  for (char16_t c = 0; c < 0x80; ++c) shortTexts.push_back(std::u16string(1, c));
  std::mt19937 random(7);
  std::uniform_int_distribution<int> printable(0x20, 0x7E);
  std::uniform_int_distribution<std::size_t> platformLetter(0, sizeof kPlatformAlphabet - 2);
  std::uniform_int_distribution<std::size_t> length(0, 10);
  const auto randomText = [&](bool platformOnly) {
    std::u16string text(length(random), u' ');
    for (auto& unit : text)
      unit = platformOnly ? static_cast<char16_t>(kPlatformAlphabet[platformLetter(random)])
                          : static_cast<char16_t>(printable(random));
    return text;
  };
  for (const char* locale : {"", "en_US", "de_DE", "fr_CA", "tr_TR", "lt_LT", "sv_SE", "da_DK",
                             "cs_CZ", "hu_HU", "es_ES", "zh_CN", "ja_JP", "ru_RU"}) {
    SCOPED_TRACE(locale);
    const Collator collator(locale);
    for (const auto& a : shortTexts)
      for (const auto& b : shortTexts)
        ASSERT_EQ(collator.Compare(a, b), collator.CompareWithIcu(a, b)) << Printable(a) << " vs " << Printable(b);
    for (int i = 0; i < 40000; ++i) {
      const bool platformOnly = i % 4 >= 2;
      const std::u16string a = randomText(platformOnly);
      const std::u16string b = i % 2 ? randomText(platformOnly) : a.substr(0, a.size() / 2) + randomText(platformOnly);
      ASSERT_EQ(collator.Compare(a, b), collator.CompareWithIcu(a, b)) << Printable(a) << " vs " << Printable(b);
    }
  }
  // The shortcut is there where the order of ASCII text is the root's, and not where a
  // contraction of ASCII letters ("ch" in Czech, "aa" in Danish) makes it something else.
  EXPECT_TRUE(Collator("").HasAsciiShortcut());
  EXPECT_TRUE(Collator("en_US").HasAsciiShortcut());
  EXPECT_FALSE(Collator("cs_CZ").HasAsciiShortcut());
  EXPECT_FALSE(Collator("da_DK").HasAsciiShortcut());
}

// Text that starts like shortcut text but has characters without a place (other letters,
// combining marks, control characters) before, at or after the first difference, and text that
// differs only in letter case.
TEST(PosixCollation, AsciiShortcutLeavesMixedTextToTheCollator) {
  const char16_t others[] = {u'\u00e9', u'\u0301', u'\u030a', u'\u0130', u'\u0131', u'\u4f60', u'\x01', u'\x7f'};
  std::mt19937 random(11);
  std::uniform_int_distribution<int> printable(0x20, 0x7E);
  std::uniform_int_distribution<std::size_t> length(0, 12);
  const auto randomText = [&] {
    std::u16string text(length(random), u' ');
    for (auto& unit : text) unit = static_cast<char16_t>(printable(random));
    return text;
  };
  const auto flipCase = [&](std::u16string text) {
    for (auto& unit : text)
      if (random() % 2 && ((unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z'))) unit ^= 0x20;
    return text;
  };
  for (const char* locale : {"", "en_US", "tr_TR", "sv_SE", "da_DK"}) {
    SCOPED_TRACE(locale);
    const Collator collator(locale);
    for (int i = 0; i < 20000; ++i) {
      const std::u16string a = randomText();
      std::u16string b = i % 3 == 0 ? flipCase(a) : a.substr(0, a.size() / 2) + randomText();
      ASSERT_EQ(collator.Compare(a, b), collator.CompareWithIcu(a, b)) << Printable(a) << " vs " << Printable(b);
      b.insert(random() % (b.size() + 1), 1, others[random() % std::size(others)]);
      ASSERT_EQ(collator.Compare(a, b), collator.CompareWithIcu(a, b)) << Printable(a) << " vs " << Printable(b);
      ASSERT_EQ(collator.Compare(b, a), collator.CompareWithIcu(b, a)) << Printable(b) << " vs " << Printable(a);
    }
  }
}

TEST(PosixCollation, LocaleFromPosixName) {
  struct Case {
    const char* posix;
    const char* icu;
  };
  const Case cases[] = {
      {"", ""},
      {"C", ""},
      {"POSIX", ""},
      {"C.UTF-8", ""},
      {"C.utf8", ""},
      {"en_US.UTF-8", "en_US"},
      {"de_DE@euro", "de_DE"},
      {"de_DE.ISO-8859-15@euro", "de_DE"},
      {"fr_CA.utf8", "fr_CA"},
      {"tr_TR", "tr_TR"},
      {"sr_RS@latin", "sr_Latn_RS"},
      {"sr_RS.UTF-8@latin", "sr_Latn_RS"},
      {"sr@latin", "sr_Latn"},
      {"uz_UZ@cyrillic", "uz_Cyrl_UZ"},
      {"ks_IN@devanagari", "ks_Deva_IN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.posix);
    EXPECT_EQ(CollationLocaleFromPosixName(c.posix), c.icu);
  }
}

TEST(PosixLocaleEnvironment, FirstSetAndNonEmptyVariableWins) {
  using os::posix::PickLocaleName;
  EXPECT_EQ(PickLocaleName("de_DE.UTF-8", "fr_FR", "en_US"), "de_DE.UTF-8");
  EXPECT_EQ(PickLocaleName("", "fr_FR", "en_US"), "fr_FR");
  EXPECT_EQ(PickLocaleName(nullptr, "fr_FR", "en_US"), "fr_FR");
  EXPECT_EQ(PickLocaleName(nullptr, "", "en_US"), "en_US");
  EXPECT_EQ(PickLocaleName(nullptr, nullptr, "en_US"), "en_US");
  EXPECT_EQ(PickLocaleName(nullptr, nullptr, ""), "");
  EXPECT_EQ(PickLocaleName(nullptr, nullptr, nullptr), "");
}

#endif  // _WIN32

}  // namespace
