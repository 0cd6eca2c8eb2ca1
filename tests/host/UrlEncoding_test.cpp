/*
 * Tests URL decoding in three forms: one component, name=value fields split at ampersands, and
 * Cookie headers. Fields come either as owned string pairs or as PairView views, which point into
 * the input or into a DecodedText store. The helper below makes every field test check that both
 * forms agree. Bad escapes are kept as written, and decoded bytes that are not UTF-8 become
 * U+FFFD.
 */
#include "host/bridge/UrlEncoding.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using host::AppendCookies;
using wxpacket::Pair;

// Wraps the out-parameter form, starting from an empty string on each call.
std::string DecodeUrlComponent(std::string_view text) {
  std::string out;
  host::DecodeUrlComponentInto(text, out);
  return out;
}

// The fields as strings of their own, and as views of the text or of its decoding, which must
// say the same.
std::vector<Pair> ParseUrlEncodedFields(std::string_view text) {
  // Runs the owning parse and the view parse on the same text. The views may point into decoded or
  // into text, so they are read while both are still alive.
  std::vector<Pair> fields;
  host::ParseUrlEncodedFieldsInto(text, fields);
  host::DecodedText decoded;
  std::vector<wxpacket::PairView> views;
  host::ParseUrlEncodedFieldsInto(text, decoded, views);
  std::vector<Pair> viewed;
  for (const auto& view : views)
    viewed.push_back({std::string(view.name), std::string(view.value)});
  // A mismatch is reported with its input, so a failure in the random test names its text.
  EXPECT_EQ(viewed, fields) << text;
  return fields;
}

// A % without two hex digits after it stays as written, and decoding resumes at the next byte. So
// %%41 keeps the first % and turns %41 into A, and %25zz gives %zz without decoding it again. A +
// becomes a space only when raw, since %2B gives +.
TEST(UrlEncoding, DecodesEscapesAndKeepsBadOnesAsTheyStand) {
  const struct {
    const char* encoded;
    std::string decoded;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a+b", "a b"},
      {"a%20b", "a b"},
      {"%2B", "+"},
      {"%2b%2F", "+/"},
      {"%E4%BD%A0%e5%a5%bd", "\xE4\xBD\xA0\xE5\xA5\xBD"},
      {"%zz", "%zz"},
      {"%", "%"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%4g", "%4g"},
      {"%%41", "%A"},
      {"%25zz", "%zz"},
      {"ab%41cd+ef%2", "abAcd ef%2"},
      {"x%41", "xA"},
      // Longer text is looked at eight bytes at a time: escapes and other bytes at every place.
      {"abcdefghijklmnop", "abcdefghijklmnop"},
      {"abcdefgh%41bcdefgh+", "abcdefghAbcdefgh "},
      {"abcdefg+", "abcdefg "},
      {"abcdefghijklmno%", "abcdefghijklmno%"},
      {"abcdefghij\xC3\xA9", "abcdefghij\xC3\xA9"},
      {"abcdefghijklmnopq\xFF", "abcdefghijklmnopq\xEF\xBF\xBD"},
      {"0123456789abcdef%e4%bd%a0", "0123456789abcdef\xE4\xBD\xA0"},
      {"\xC3\xA9+%C3%A9", "\xC3\xA9 \xC3\xA9"},
      {"a%00b", std::string("a\0b", 3)},
      // Ill-formed UTF-8 after decoding becomes U+FFFD per maximal subpart.
      {"%FF", "\xEF\xBF\xBD"},
      {"%E4%BD", "\xEF\xBF\xBD"},
      {"x%C3", "x\xEF\xBF\xBD"},
      {"%C3%A9", "\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeUrlComponent(c.encoded), c.decoded) << c.encoded;
}

// Empty fields between ampersands are dropped, and a field without = gets an empty value. Only the
// first = splits, so k=a=b gives the value a=b. Decoding comes after the split, so an encoded = or
// & stays inside its field, and repeated names are all kept in order.
TEST(UrlEncoding, SplitsFieldsAtAmpersandAndFirstEquals) {
  EXPECT_EQ(ParseUrlEncodedFields(""), std::vector<Pair>{});
  EXPECT_EQ(ParseUrlEncodedFields("a=1&b=2"), (std::vector<Pair>{{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(ParseUrlEncodedFields("&&a=1&&"), (std::vector<Pair>{{"a", "1"}}));
  EXPECT_EQ(ParseUrlEncodedFields("flag&e=&=v"),
            (std::vector<Pair>{{"flag", ""}, {"e", ""}, {"", "v"}}));
  EXPECT_EQ(ParseUrlEncodedFields("k=a=b"), (std::vector<Pair>{{"k", "a=b"}}));
  EXPECT_EQ(ParseUrlEncodedFields("na+me=va+lue&x%3Dy=%26"),
            (std::vector<Pair>{{"na me", "va lue"}, {"x=y", "&"}}));
  EXPECT_EQ(ParseUrlEncodedFields("a=1&a=2"), (std::vector<Pair>{{"a", "1"}, {"a", "2"}}));
}

// Each parse replaces the list's content, so nothing of a longer earlier list remains.
TEST(UrlEncoding, FieldsParsedIntoAListThatHeldMore) {
  std::vector<Pair> fields;
  host::ParseUrlEncodedFieldsInto("first=a%20long%20value&second=2&third", fields);
  EXPECT_EQ(fields, (std::vector<Pair>{{"first", "a long value"}, {"second", "2"}, {"third", ""}}));
  host::ParseUrlEncodedFieldsInto("x=%zz", fields);
  EXPECT_EQ(fields, (std::vector<Pair>{{"x", "%zz"}}));
  host::ParseUrlEncodedFieldsInto("", fields);
  EXPECT_TRUE(fields.empty());
}

// Random text of the bytes that matter, at every place of the eight-byte steps: the views say
// what the fields of their own say.
TEST(UrlEncoding, FieldViewsAgreeWithFieldsOnRandomText) {
  // Separators, escape parts, a two-byte character, a byte that is never UTF-8 and a NUL, so
  // escapes that are cut or completed fall at any offset of the eight-byte steps.
  const char bytes[] = {'a', 'b', '&', '=',    '%',    '+',    '4',
                        '1', 'F', ' ', '\xC3', '\xA9', '\xFF', '\0'};
  // A fixed seed gives every run the same 20000 texts, so a failure repeats.
  std::mt19937 random(11);
  for (int round = 0; round < 20000; ++round) {
    // Lengths 0 to 40 cover several eight-byte steps and a tail.
    std::string text(random() % 41, 'a');
    for (auto& c : text) c = bytes[random() % sizeof bytes];
    ParseUrlEncodedFields(text);
  }
}

// Views of decoded names and values stay valid while more are decoded after them, also in a store
// that held an earlier request's; plain ones are views of the text itself.
TEST(UrlEncoding, FieldViewsOfManyDecodedValuesStayValid) {
  // One store and one view list serve every round, as across successive requests.
  host::DecodedText decoded;
  std::vector<wxpacket::PairView> views;
  // 300, then 2, then 300 again: the last round reuses a store that grew and was then cleared.
  for (const int count : {300, 2, 300}) {
    std::string text;
    for (int i = 0; i < count; ++i)
      text += "k%41" + std::to_string(i) + "=v+" + std::to_string(i) + "&p=q&";
    decoded.Clear();
    host::ParseUrlEncodedFieldsInto(text, decoded, views);
    // Each repetition adds two fields: k%41<i>=v+<i>, which needs decoding, and p=q, which does
    // not.
    ASSERT_EQ(views.size(), 2u * count);
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(views[2 * i].name, "kA" + std::to_string(i));
      EXPECT_EQ(views[2 * i].value, "v " + std::to_string(i));
      // The plain field's name must point inside text itself, showing that undecoded fields are
      // not copied into the store.
      EXPECT_GE(views[2 * i + 1].name.data(), text.data()) << "a view of the text";
      EXPECT_LT(views[2 * i + 1].name.data(), text.data() + text.size()) << "a view of the text";
    }
  }
}

// Cookies split at semicolons, and spaces and tabs around names and values are trimmed. Nothing is
// decoded, so quotes and %41 stay as written, and only the first = splits.
TEST(UrlEncoding, CookiesSplitAtSemicolonsAndTrimmed) {
  const struct {
    const char* header;
    std::vector<Pair> cookies;
  } cases[] = {
      {"a=1", {{"a", "1"}}},
      {"a=1; b=2", {{"a", "1"}, {"b", "2"}}},
      {" a = 1 ;\tb=2\t", {{"a", "1"}, {"b", "2"}}},
      {"a=1;;b=2;", {{"a", "1"}, {"b", "2"}}},
      {"token=x=y", {{"token", "x=y"}}},
      {"novalue; c=", {{"novalue", ""}, {"c", ""}}},
      {"q=\"quoted value\"", {{"q", "\"quoted value\""}}},
      {"enc=%41", {{"enc", "%41"}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<Pair> cookies;
    AppendCookies(c.header, cookies);
    EXPECT_EQ(cookies, c.cookies) << c.header;
    std::vector<wxpacket::PairView> views;
    // The same header is read again into views, which must give the same pairs.
    AppendCookies(c.header, views);
    std::vector<Pair> viewed;
    for (const auto& view : views)
      viewed.push_back({std::string(view.name), std::string(view.value)});
    EXPECT_EQ(viewed, c.cookies) << c.header;
  }
}

// AppendCookies adds to what the list already holds, unlike the field parse above, which replaces
// it.
TEST(UrlEncoding, CookiesOfSeveralHeadersAccumulateInOrder) {
  std::vector<Pair> cookies;
  AppendCookies("a=1; b=2", cookies);
  AppendCookies("c=3", cookies);
  EXPECT_EQ(cookies, (std::vector<Pair>{{"a", "1"}, {"b", "2"}, {"c", "3"}}));
}

}  // namespace
