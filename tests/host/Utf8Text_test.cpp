/*
 * Tests the in-place repair of ill-formed UTF-8, which writes U+FFFD (EF BF BD) for each maximal
 * ill-formed subpart and keeps well-formed text byte for byte.
 */
#include "host/bridge/Utf8Text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "rtlbase/TextConversion.h"

namespace {

// A truncated sequence such as E4 BD is one subpart and gives one replacement. An encoded
// surrogate or an overlong form fails at its second byte, so each of its bytes becomes a
// replacement of its own.
TEST(Utf8Text, IllFormedSubpartsBecomeOneReplacementEach) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE4\xBD\xA0 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE4\xBD\xA0 \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC3", "\xEF\xBF\xBD"},
      {"\xE4\xBD"
       "x",
       "\xEF\xBF\xBD"
       "x"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong form
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    host::ReplaceIllFormedUtf8(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

// The host's repair gives the bytes that the module's own decoder makes of the same input.
TEST(Utf8Text, AgreesWithTheModulesDecoder) {
  std::mt19937 random(7);
  // Lead bytes of each length, bytes at the edges of the continuation and lead ranges, and FF, so
  // short random texts reach many kinds of ill-formed subpart.
  const char alphabet[] = {'a',    '\x80', '\xBF', '\xC2', '\xC3', '\xE0', '\xE4', '\xED',
                           '\xEF', '\xF0', '\xF4', '\xF5', '\xA0', '\x9F', '\x90', '\xFF'};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1), length(0, 12);
  for (int round = 0; round < 20000; ++round) {
    std::string text(length(random), ' ');
    for (char& c : text) c = alphabet[pick(random)];
    std::string repaired = text;
    host::ReplaceIllFormedUtf8(repaired);
    // ASSERT stops at the first disagreement, so a single bad input is reported instead of
    // thousands.
    ASSERT_EQ(repaired, rtl::Utf8Encode(rtl::Utf8DecodeReplacing(text)));
  }
}

}  // namespace
