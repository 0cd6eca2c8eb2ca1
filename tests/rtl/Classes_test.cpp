#include "rtl/Classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using rtl::String;
using rtl::TStringList;

std::vector<String> Lines(const rtl::TStrings& list) {
  std::vector<String> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
  return lines;
}

TStringList ListOf(const std::vector<String>& lines) {
  TStringList list;
  for (const auto& line : lines) list.Add(line);
  return list;
}

// Names equal when they are equal after dropping every '*': a comparison that finds names of
// different lengths equal, independent of the system's locale.
class StarBlindList : public TStringList {
 public:
  int CompareStrings(std::u16string_view a, std::u16string_view b) const override {
    return Strip(String(a)).compare(Strip(String(b)));
  }

 private:
  static String Strip(String text) {
    text.erase(std::remove(text.begin(), text.end(), u'*'), text.end());
    return text;
  }
};

TEST(TStringList, AddReturnsIndexAndLinesReadBack) {
  TStringList list;
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Add(u"first"), 0);
  EXPECT_EQ(list.Add(u""), 1);
  EXPECT_EQ(list.Add(u"th\u4f60rd"), 2);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Strings(0), u"first");
  EXPECT_EQ(list[1], u"");
  EXPECT_EQ(list[2], u"th\u4f60rd");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Add(u"again"), 0);
}

// A line added empty and written in place reads back as written, in a fresh list and in one
// emptied with its memory kept, whose earlier lines must not show through.
TEST(TStringList, AddEmptyLinesAreWrittenInPlace) {
  TStringList list;
  for (const std::vector<String>& round : {std::vector<String>{u"first=1", u"second=22"},
                                           std::vector<String>{u"x", u"", u"third=333"}}) {
    list.ClearKeepingMemory();
    for (const auto& text : round) {
      String& line = list.AddEmpty();
      EXPECT_TRUE(line.empty());
      line += text;
    }
    EXPECT_EQ(Lines(list), round);
  }
}

TEST(TStringList, IndexOutsideTheListThrows) {
  TStringList list = ListOf({u"a=1", u"b"});
  for (int index : {-1, 2, 100}) {
    SCOPED_TRACE(index);
    EXPECT_THROW(list.Strings(index), rtl::EStringListError);
    EXPECT_THROW(list.Names(index), rtl::EStringListError);
    EXPECT_THROW(list.ValueFromIndex(index), rtl::EStringListError);
  }
}

TEST(TStringList, NamesAndValuesSplitAtTheFirstEqualsSign) {
  struct Case {
    String line, name, value;
  };
  const Case cases[] = {
      {u"signature=abc", u"signature", u"abc"},
      {u"a==b", u"a", u"=b"},
      {u"a=b=c", u"a", u"b=c"},
      {u"=only value", u"", u"only value"},
      {u"empty=", u"empty", u""},
      {u"no separator", u"", u""},
      {u"", u"", u""},
      {u"\u540d=\u503c", u"\u540d", u"\u503c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line.begin(), c.line.end()));
    const TStringList list = ListOf({c.line});
    EXPECT_EQ(list.Names(0), c.name);
    EXPECT_EQ(list.ValueFromIndex(0), c.value);
  }
}

TEST(TStringList, ValuesFindsTheFirstLineWhoseNameMatchesIgnoringCase) {
  const TStringList params = ListOf({u"timestamp=1700000000", u"Nonce=first", u"nonce=second", u"echostr",
                                     u"echostr2=x", u"=nameless", u"signature=s=ig"});
  struct Case {
    String name;
    int index;
    String value;
  };
  const Case cases[] = {
      {u"timestamp", 0, u"1700000000"},
      {u"TiMESTAMP", 0, u"1700000000"},  // i kept small: in a Turkish locale I is not its capital
      {u"nonce", 1, u"first"},
      {u"NoNcE", 1, u"first"},
      {u"signature", 6, u"s=ig"},
      {u"echostr", -1, u""},  // the line "echostr" has no '=' and so no name
      {u"echostr2", 4, u"x"},
      {u"", 5, u"nameless"},
      {u"missing", -1, u""},
      {u"time", -1, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    EXPECT_EQ(params.IndexOfName(c.name), c.index);
    EXPECT_EQ(params.Values(c.name), c.value);
  }
}

// Lines with the separator at every place, none or several, among units that differ from it in one
// byte only and letters in both cases; each lookup agrees with a plain search of every line for its
// first '=' and the list's comparison of the name before it.
TEST(TStringList, IndexOfNameFindsTheFirstSeparatorOfEveryLine) {
  const char16_t units[] = {u'a', u'A', u'b', u'B', u'<', u'>', u'\u00e9', u'\u00c9', u'\u013d', u'\u3d3d', u'\u3d00', u'\u3c3d', u'='};
  std::mt19937 random(5);
  const auto randomText = [&](std::size_t maxLength) {
    String text(random() % (maxLength + 1), u'a');
    for (auto& unit : text) unit = units[random() % std::size(units)];
    return text;
  };
  for (int round = 0; round < 3000; ++round) {
    TStringList list;
    const auto lines = random() % 6 + 1;
    for (std::size_t i = 0; i < lines; ++i) list.Add(randomText(14));
    for (int query = 0; query < 4; ++query) {
      const String& line = list[static_cast<int>(random() % lines)];
      String name = query % 2 ? randomText(4) : line.substr(0, std::min(line.find(u'='), line.size()));
      if (query == 2)
        for (auto& unit : name) unit = unit == u'=' || unit == u'<' || unit == u'>' || unit > 0xFF ? unit : unit ^ 0x20;
      int expected = -1;
      for (int i = 0; i < list.Count() && expected < 0; ++i) {
        const auto separator = list[i].find(u'=');
        if (separator != String::npos && list.CompareStrings(list[i].substr(0, separator), name) == 0) expected = i;
      }
      SCOPED_TRACE(testing::PrintToString(Lines(list)) + " " + testing::PrintToString(name));
      ASSERT_EQ(list.IndexOfName(name), expected);
    }
  }
}

// Several names looked up at once give what each gives by itself: names taken from the lines, in
// other letter case or random, distinct or not, in the system's comparison and in one that finds
// names of different lengths equal.
TEST(TStringList, ValuesOfGivesWhatValueOfGivesForEachName) {
  const char16_t units[] = {u'a', u'A', u'b', u'*', u'\u00e9', u'\u00c9', u'='};
  std::mt19937 random(7);
  const auto randomText = [&](std::size_t maxLength) {
    String text(random() % (maxLength + 1), u'a');
    for (auto& unit : text) unit = units[random() % std::size(units)];
    return text;
  };
  const auto check = [&](const TStringList& list) {
    std::vector<String> owned;
    for (int k = 0; k < 4; ++k) {
      const String& line = list[static_cast<int>(random() % static_cast<unsigned>(list.Count()))];
      String name = k % 2 ? randomText(3) : line.substr(0, std::min(line.find(u'='), line.size()));
      if (k == 2)
        for (auto& unit : name) unit = unit == u'a' ? u'A' : unit;
      owned.push_back(name);
    }
    const std::vector<std::u16string_view> names(owned.begin(), owned.end());
    bool distinct = true;
    for (std::size_t i = 0; i < names.size(); ++i)
      for (std::size_t j = i + 1; j < names.size(); ++j)
        if (list.CompareStrings(names[i], names[j]) == 0) distinct = false;
    for (const bool claimed : {distinct, false}) {
      std::vector<std::u16string_view> values(names.size(), u"unset");
      list.ValuesOf(names, claimed, values);
      SCOPED_TRACE(testing::PrintToString(Lines(list)) + " " + testing::PrintToString(owned));
      for (std::size_t k = 0; k < names.size(); ++k)
        ASSERT_EQ(values[k], list.ValueOf(names[k])) << k;
    }
  };
  for (int round = 0; round < 2000; ++round) {
    TStringList plain;
    StarBlindList starBlind;
    const auto lines = random() % 6 + 1;
    for (std::size_t i = 0; i < lines; ++i) {
      const String line = randomText(8);
      plain.Add(line);
      starBlind.Add(line);
    }
    check(plain);
    check(starBlind);
  }
}

TEST(TStringList, ValuesCountsFromTheRequestedNamesLength) {
  const StarBlindList list = [] {
    StarBlindList l;
    l.Add(u"ab=value");
    l.Add(u"c*d=other");
    l.Add(u"x**y=v");
    return l;
  }();
  struct Case {
    String name, value;
  };
  const Case cases[] = {
      {u"ab", u"value"},
      {u"a*b", u"alue"},    // one character longer than the line's name: one character less
      {u"a**b", u"lue"},
      {u"*a****b", u""},    // past the end of the line
      {u"cd", u"=other"},  // shorter than the line's name: the separator comes with it
      {u"c*d", u"other"},
      {u"xy", u"y=v"},     // and so may the end of the name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    EXPECT_EQ(list.Values(c.name), c.value);
  }
}

TEST(TStringList, ValuesOfCanonicallyEquivalentNamesOfDifferentLength) {
  // U+00E9 and e + U+0301 are the same text to the locale-aware comparison.
  EXPECT_EQ(ListOf({u"\u00e9=xyz"}).Values(u"e\u0301"), u"yz");
  EXPECT_EQ(ListOf({u"e\u0301=xyz"}).Values(u"\u00e9"), u"=xyz");
}

struct SortCase {
  const char* what;
  std::vector<String> added;
  std::vector<String> sorted;
};

TEST(TStringList, SortOrdersTheThreeVerificationValues) {
  const SortCase cases[] = {
      {"all equal but for case: reverse of adding", {u"abc", u"ABC", u"aBc"}, {u"aBc", u"ABC", u"abc"}},
      {"token equal to the timestamp", {u"abc", u"ABC", u"1"}, {u"1", u"ABC", u"abc"}},
      {"token equal to the nonce", {u"abc", u"1", u"ABC"}, {u"1", u"ABC", u"abc"}},
      {"timestamp and nonce equal: nonce first", {u"Token", u"ab", u"AB"}, {u"AB", u"ab", u"Token"}},
      {"digits as text, token last", {u"wxTokenAbcd", u"1700000000", u"987654321"},
       {u"1700000000", u"987654321", u"wxTokenAbcd"}},
      {"10 before 9", {u"token", u"9", u"10"}, {u"10", u"9", u"token"}},
      {"prefix first", {u"token", u"123", u"12"}, {u"12", u"123", u"token"}},
      {"already sorted", {u"1", u"2", u"3"}, {u"1", u"2", u"3"}},
      {"reversed", {u"c", u"b", u"a"}, {u"a", u"b", u"c"}},
      {"empty values first", {u"token", u"", u""}, {u"", u"", u"token"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TStringList list = ListOf(c.added);
    list.Sort();
    EXPECT_EQ(Lines(list), c.sorted);
  }
}

TEST(TStringList, SortOfShortListsLeavesThemAlone) {
  TStringList empty;
  empty.Sort();
  EXPECT_EQ(empty.Count(), 0);
  TStringList one = ListOf({u"x"});
  one.Sort();
  EXPECT_EQ(Lines(one), std::vector<String>{u"x"});
}

TEST(TStringList, SortAgreesWithAStandardSortOnDistinctLines) {
  const String prefixes[] = {u"line ", u"Line ", u"LINE "};
  std::mt19937 random(20240607);
  for (int round = 0; round < 50; ++round) {
    std::vector<String> lines;
    const auto size = random() % 60 + 2;
    for (std::size_t i = 0; i < size; ++i) {
      const auto number = random() % 100000;
      const std::string digits = std::to_string(number);
      // The letter case follows the number, so that no two lines compare equal.
      lines.push_back(prefixes[number % 3] + String(digits.begin(), digits.end()));
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    std::shuffle(lines.begin(), lines.end(), random);

    TStringList list = ListOf(lines);
    list.Sort();
    std::vector<String> expected = lines;
    std::sort(expected.begin(), expected.end(),
              [&](const String& a, const String& b) { return list.CompareStrings(a, b) < 0; });
    EXPECT_EQ(Lines(list), expected);
  }
}

TEST(TStringList, SortWithManyEqualLinesKeepsEveryLineAndOrdersThem) {
  std::mt19937 random(7);
  const String variants[] = {u"b", u"B", u"a", u"A", u"c"};
  for (int round = 0; round < 50; ++round) {
    std::vector<String> lines(static_cast<std::size_t>(random() % 40 + 2));
    for (auto& line : lines) line = variants[random() % 5];
    TStringList list = ListOf(lines);
    list.Sort();
    std::vector<String> sorted = Lines(list);
    EXPECT_TRUE(std::is_permutation(sorted.begin(), sorted.end(), lines.begin(), lines.end()));
    for (std::size_t i = 1; i < sorted.size(); ++i) EXPECT_LE(list.CompareStrings(sorted[i - 1], sorted[i]), 0);
  }
}

TEST(TStringList, SortUsesTheListsOwnComparison) {
  StarBlindList list;
  for (const String line : {u"b", u"*a", u"c", u"a**"}) list.Add(line);
  list.Sort();
  // Code order and the default comparison both put "*a" before "a**"; to this list the two are
  // equal and come out in the reverse of their order of adding.
  EXPECT_EQ(Lines(list), (std::vector<String>{u"a**", u"*a", u"b", u"c"}));
}

TEST(TStrings, DefaultComparisonIsTheSystemsComparisonIgnoringCase) {
  const TStringList list;
  EXPECT_EQ(list.CompareStrings(u"Nonce", u"nONCE"), 0);
  EXPECT_LT(list.CompareStrings(u"10", u"9"), 0);
  EXPECT_GT(list.CompareStrings(u"b", u"A"), 0);
  EXPECT_EQ(list.CompareStrings(u"\u00e9=", u"\u00c9="), 0);
}

}  // namespace
