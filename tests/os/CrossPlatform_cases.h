// One table of comparison and conversion cases for both builds. CrossPlatform_test.cpp runs it
// against the ICU stand-ins of the Linux build (locale "C": root collation, windows-1252) and
// against CompareStringW and WideCharToMultiByte(CP_ACP) in the Windows build (user locale en-US,
// ANSI code page 1252, which wine gives under LC_ALL=C).
//
// Each case states what it expects. Where the builds differ the case has one value per build and
// says why; a difference that nobody wrote down fails in one of the builds. The cases that real
// traffic uses, ASCII letters and digits, must give the same answer in both. The Windows answers
// are those of wine, under which the Windows build's tests run and which carries Windows' sort
// and best-fit tables.
#pragma once

#include <string>

namespace crossplatform {

// An expected answer for each build.
template <class T>
struct Expected {
  T posix;
  T windows;
};

template <class T>
constexpr Expected<T> Both(T value) {
  return {value, value};
}

struct CompareCase {
  std::u16string a, b;
  Expected<int> order;  // -1, 0 or 1: the sign of compare(a, b)
};

struct ConvertCase {
  std::u16string text;
  Expected<std::string> bytes;
};

// What the verification handler sorts: timestamps, nonces and tokens.
inline const CompareCase kTrafficComparisons[] = {
    {u"", u"", Both(0)},
    {u"", u"0", Both(-1)},
    {u"", u"a", Both(-1)},
    // Digits compare as text, not as numbers.
    {u"10", u"9", Both(-1)},
    {u"12", u"123", Both(-1)},
    {u"1700000000", u"1700000001", Both(-1)},
    {u"987654321", u"1700000000", Both(1)},
    // Digits before letters.
    {u"9", u"a", Both(-1)},
    {u"9999999999", u"aaaaaaaaaaa", Both(-1)},
    {u"1700000000", u"wxTokenAbcd", Both(-1)},
    {u"Z", u"0", Both(1)},
    // Letters in alphabetical order, case ignored.
    {u"abc", u"ABC", Both(0)},
    {u"Nonce", u"nONCE", Both(0)},
    {u"a", u"B", Both(-1)},
    {u"B", u"a", Both(1)},
    {u"wxTokenAbcd", u"WXTOKENABCE", Both(-1)},
    {u"abc", u"abcd", Both(-1)},
    {u"a1", u"aa", Both(-1)},
    {u"A9", u"a10", Both(1)},
};

inline const CompareCase kOtherComparisons[] = {
    // Letters that differ only in case, beyond ASCII.
    {u"\u00e9cole", u"\u00c9COLE", Both(0)},
    {u"\u00e6", u"\u00c6", Both(0)},
    // Accents count after the letters: e < é < f.
    {u"e", u"\u00e9", Both(-1)},
    {u"\u00e9", u"f", Both(-1)},
    {u"cote", u"cot\u00e9", Both(-1)},
    {u"cot\u00e9", u"c\u00f4te", Both(-1)},
    {u"\u00e9", u"e\u0301", Both(0)},  // one letter, composed or with a combining accent
    // Punctuation and spaces.
    {u"!", u"0", Both(-1)},
    {u"$", u"0", Both(-1)},
    {u"a b", u"ab", Both(-1)},
    {u"a.b", u"ab", Both(-1)},
    // Hyphen and apostrophe. ICU weighs them like other punctuation, before letters. Windows'
    // word sort (no SORT_STRINGSORT) passes over them first and only counts them when the rest
    // is equal, which puts "ab" before "a-c" and "co-op" after "coop".
    {u"a-b", u"ab", {-1, 1}},
    {u"a-c", u"ab", {-1, 1}},
    {u"co-op", u"coop", {-1, 1}},
    {u"it's", u"its", {-1, 1}},
    {u"a-b", u"a-c", Both(-1)},
    {u"_", u"-", {-1, 1}},  // ICU's order of punctuation; for Windows "-" weighs as nothing first
    // Letters that one build expands and the other keeps as one. Windows spells sharp s and ae
    // out as "ss" and "ae"; ICU puts them beside those letters with a secondary difference.
    {u"stra\u00dfe", u"STRASSE", {1, 0}},
    {u"\u00e6", u"ae", {1, 0}},
    // Width and kana type: third-level differences that ICU at second strength does not see.
    // Windows tells them apart unless asked not to (NORM_IGNOREWIDTH, NORM_IGNOREKANATYPE).
    {u"\uff21", u"a", {0, 1}},       // fullwidth A
    {u"1", u"\u00b9", {0, -1}},      // superscript one
    {u"\u3042", u"\u30a2", {0, 1}},  // hiragana and katakana A
    // CJK after Latin; ideographs in code point order.
    {u"z", u"\u4f60", Both(-1)},
    {u"\u4f60", u"\u597d", Both(-1)},
    {u"z", u"\u03b1", Both(-1)},  // Greek after Latin
};

// Code page 1252: what it has, and what it lacks (one '?' for each UTF-16 unit in both builds,
// unless Windows has a best-fit character).
inline const ConvertCase kConversions[] = {
    {u"", Both<std::string>("")},
    {u"1700000000987654321wxTokenAbcd", Both<std::string>("1700000000987654321wxTokenAbcd")},
    {u"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~ ", Both<std::string>("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~ ")},
    {std::u16string(u"a\0b", 3), Both(std::string("a\0b", 3))},
    {u"\u00e9\u00c9\u00df\u00fc\u00f1", Both<std::string>("\xE9\xC9\xDF\xFC\xF1")},
    {u"\u20ac\u2013\u201c\u2019\u0152", Both<std::string>("\x80\x96\x93\x92\x8C")},
    {u"\u4f60\u597d", Both<std::string>("??")},
    {u"\u0416", Both<std::string>("?")},                 // Cyrillic
    {u"\U0001F600", Both<std::string>("??")},            // beyond U+FFFF: two units
    {std::u16string(1, u'\xD800') + u"x", Both<std::string>("?x")},  // a lone surrogate
    {u"\uff21\uff41\uff10", Both<std::string>("Aa0")},  // fullwidth forms
    // Characters with a best fit in Windows' table that ICU's table does not have.
    {u"\u0100", {"?", "A"}},       // A with macron
    {u"\u0141", {"?", "L"}},       // L with stroke
    {u"\u0151", {"?", "o"}},       // o with double acute
    {u"\u03b1", {"?", "a"}},       // Greek alpha
    {u"\u2212", {"?", "-"}},       // minus sign
    {u"\u2010", {"?", "-"}},       // hyphen
    {u"\u3000", {"?", " "}},       // ideographic space
    {u"\u212b", {"?", "\xC5"}},    // Angstrom sign: A with ring
    // Neither build composes: a combining accent stays a character of its own, which only
    // Windows has a best fit for (the spacing acute).
    {u"e\u0301", {"e?", "e\xB4"}},
};

}  // namespace crossplatform
