// The table of CrossPlatform_cases.h against this build's comparison and conversion.
#include <gtest/gtest.h>

#include "tests/support/Printable.h"

#include <random>
#include <string>

#include "CrossPlatform_cases.h"

#ifdef _WIN32
#include <windows.h>

#include "os/OsServices.h"
#else
#include "os/posix/CodePage.h"
#include "os/posix/Collation.h"
#endif

namespace {

using crossplatform::CompareCase;
using crossplatform::Expected;

#ifdef _WIN32

// The Windows services themselves, in the locale of the process: the test runner
// (scripts/wine-run.sh) starts wine with LC_ALL=C, which gives en-US and code page 1252.
int Compare(std::u16string_view a, std::u16string_view b) { return os::CompareTextIgnoreCase(a, b); }
std::string Convert(std::u16string_view text) { return os::ToSystemCodePage(text); }
template <class T>
const T& ForThisBuild(const Expected<T>& expected) {
  return expected.windows;
}

TEST(CrossPlatform, RunsInTheLocaleOfTheTable) {
  EXPECT_EQ(os::SystemCodePageName(), "cp1252");
  EXPECT_EQ(GetUserDefaultLCID(), 0x0409u) << "en-US";
}

#else

// The stand-ins as the module sets them up for the locale "C".
const os::posix::Collator& CCollator() {
  static const os::posix::Collator collator(os::posix::CollationLocaleFromPosixName("C"));
  return collator;
}
const os::posix::CodePageConverter& CConverter() {
  static const os::posix::CodePageConverter converter(os::posix::CodePageFromLocaleName("C").c_str());
  return converter;
}
int Compare(std::u16string_view a, std::u16string_view b) { return CCollator().Compare(a, b); }
std::string Convert(std::u16string_view text) { return CConverter().Convert(text); }
template <class T>
const T& ForThisBuild(const Expected<T>& expected) {
  return expected.posix;
}

TEST(CrossPlatform, RunsInTheLocaleOfTheTable) {
  EXPECT_EQ(os::posix::CodePageFromLocaleName("C"), "windows-1252");
  EXPECT_EQ(CCollator().ActualLocale(), "root");
}

#endif

int Sign(int value) { return (value > 0) - (value < 0); }

using wxtest::Printable;

using wxtest::Hex;

template <std::size_t N>
void ExpectOrders(const CompareCase (&cases)[N]) {
  for (const auto& c : cases) {
    SCOPED_TRACE(Printable(c.a) + " vs " + Printable(c.b));
    EXPECT_EQ(Sign(Compare(c.a, c.b)), ForThisBuild(c.order));
    EXPECT_EQ(Sign(Compare(c.b, c.a)), -ForThisBuild(c.order));
  }
}

TEST(CrossPlatform, TrafficComparisonsAreTheSameInBothBuilds) {
  for (const auto& c : crossplatform::kTrafficComparisons) {
    SCOPED_TRACE(Printable(c.a) + " vs " + Printable(c.b));
    EXPECT_EQ(c.order.posix, c.order.windows) << "the builds must agree on ASCII letters and digits";
  }
  ExpectOrders(crossplatform::kTrafficComparisons);
}

TEST(CrossPlatform, OtherComparisons) { ExpectOrders(crossplatform::kOtherComparisons); }

TEST(CrossPlatform, Conversions) {
  for (const auto& c : crossplatform::kConversions) {
    SCOPED_TRACE(Printable(c.text));
    EXPECT_EQ(Hex(Convert(c.text)), Hex(ForThisBuild(c.bytes)));
  }
}

// Letters and digits alone, the values the verification handler sorts, compare like their
// lowercase forms in code order (digits before letters), shorter prefix first.
TEST(CrossPlatform, LettersAndDigitsCompareLikeTheirLowercaseCodes) {
  static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> letter(0, sizeof kAlphabet - 2);
  std::uniform_int_distribution<std::size_t> length(0, 12);
  auto randomText = [&] {
    std::u16string text(length(random), u' ');
    for (auto& unit : text) unit = static_cast<char16_t>(kAlphabet[letter(random)]);
    return text;
  };
  auto lower = [](std::u16string text) {
    for (auto& unit : text)
      if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
    return text;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::u16string a = randomText();
    // Half of the pairs share a prefix, so that later characters decide.
    const std::u16string b = i % 2 ? randomText() : a.substr(0, a.size() / 2) + randomText();
    ASSERT_EQ(Sign(Compare(a, b)), Sign(lower(a).compare(lower(b)))) << Printable(a) << " vs " << Printable(b);
  }
}

}  // namespace
