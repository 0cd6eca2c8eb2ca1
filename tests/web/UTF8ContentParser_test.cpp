#include "web/UTF8ContentParser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using namespace std::string_literals;
using Lines = std::vector<std::u16string>;

Lines LinesOf(const rtl::TStrings& list) {
  Lines lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
  return lines;
}

// Body bytes shown readably in failure traces.
std::string Visible(const std::string& bytes) {
  std::string shown;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      static const char hex[] = "0123456789ABCDEF";
      shown += "\\x";
      shown += hex[byte >> 4];
      shown += hex[byte & 0xF];
    }
  }
  return shown;
}

struct FieldsCase {
  std::string body;
  Lines lines;
};

TEST(UTF8ContentParser, SplitsDecodesAndReadsFieldsAsUtf8) {
  const FieldsCase cases[] = {
      // Escapes and UTF-8: U+4F60 is the character encoded by E4 BD A0.
      {"a=1&b=%E4%BD%A0", {u"a=1", u"b=\u4F60"}},
      {"a=%e4%bd%a0", {u"a=\u4F60"}},
      {"a=%E4%bd%A0", {u"a=\u4F60"}},
      {"e=%F0%9F%98%80", {u"e=\U0001F600"}},
      {"n=\xE4\xBD\xA0", {u"n=\u4F60"}},  // unescaped UTF-8 bytes
      {"q=a+b", {u"q=a b"}},
      {"q=%2B+%2b", {u"q=+ +"}},  // a decoded plus is not turned into a space
      {"a=%%41", {u"a=%41"}},
      {"a=100%%", {u"a=100%"}},
      // Separators: leading and doubled ones give empty lines, a trailing one none.
      {"&a=1", {u"", u"a=1"}},
      {"a=1&&b=2", {u"a=1", u"", u"b=2"}},
      {"a=1&", {u"a=1"}},
      {"&", {u""}},
      {"a", {u"a"}},
      // Spaces are ordinary bytes.
      {" a = 1 & b ", {u" a = 1 ", u" b "}},
      // CR and LF: skipped before a field, ending a field outside quotes.
      {"a=1\r\nb=2", {u"a=1", u"b=2"}},
      {"a=1&\r\n\r\nb=2", {u"a=1", u"b=2"}},
      {"\r\na=1\r\n", {u"a=1"}},
      {"a=x\ny", {u"a=x", u"y"}},
      // After "a=1" ends at CR, the pass moves past CR, the next skips LF and stops at "&",
      // which then ends an empty field.
      {"a=1\r\n&b=2", {u"a=1", u"", u"b=2"}},
      {"\r\n", {}},
      // CR and LF inside quotes stay in the field.
      {"\"a\r\nb\"&c", {u"a\r\nb", u"", u"c"}},
      {"a=\"x\r\ny\"", {u"a=\"x\r\ny\""}},
      // A leading quote is left out with its closing quote; the pass then moves only past the
      // closing quote, so the separator after it ends an empty field.
      {"\"x&y\"&z", {u"x&y", u"", u"z"}},
      {"\"x\"", {u"x"}},
      {"\"\"", {u""}},
      {"\"\"&a", {u"", u"", u"a"}},
      {"\"a+%41\"", {u"a A"}},  // decoded after the quotes are left out
      // A quote inside a field is kept and protects "&"; the byte after its closing quote
      // is dropped.
      {"a=\"x&y\"", {u"a=\"x&y\""}},
      {"a=\"x\"y&b=2", {u"a=\"x\"", u"", u"b=2"}},
      // An unclosed quote runs to the end of the text; a leading one is left out.
      {"\"abc&d=1", {u"abc&d=1"}},
      {"\"ab\r\ncd", {u"ab\r\ncd"}},
      {"a=\"x&b=2", {u"a=\"x&b=2"}},
      {"\"", {}},
      // The quote character carried from field to field. A pass leaves its quoted stretch
      // with the quote cleared at the closing quote, or stops at NUL with no pass after it,
      // so each pass starts with no quote open and no body can show a quote carried over.
      // What a body can show is that a quote closed in one field opens afresh in the next:
      // pass 1 reads a= then opens a quote (not leading), reads x&y in it, closes at the
      // next quote, moves past it onto b and adds a="x&y"; step g moves past b onto the
      // quote, so pass 2 starts on it: a leading quote, left out, z&w read in it, the
      // closing quote ends the field z&w; step g moves onto NUL and pass 3 adds nothing.
      // Had the quote stayed open after pass 1, pass 2 would have closed it at its first
      // byte instead and split z&w at "&".
      {"a=\"x&y\"b\"z&w\"", {u"a=\"x&y\"", u"z&w"}},
      // NUL in the raw body ends the text; an escaped NUL is a character of the line.
      {"a=1\0&b=2"s, {u"a=1"}},
      {"\0a=1"s, {}},
      {"\"a\0\"&b"s, {u"a"}},
      {"a=%00b", {u"a=\0b"s}},
      // Bytes that are not UTF-8 become U+FFFD, one per ill-formed sequence, instead of
      // emptying the line.
      {"a=%FF&b=2", {u"a=\uFFFD", u"b=2"}},
      {"a=%E4%BD&b=2", {u"a=\uFFFD", u"b=2"}},  // E4 BD: one truncated sequence
      {"x=%C0%AFy", {u"x=\uFFFD\uFFFDy"}},      // C0 never leads; AF alone
      {"n\xFF=v", {u"n\uFFFD=v"}},
      {"s=%ED%A0%80", {u"s=\uFFFD\uFFFD\uFFFD"}},  // an encoded surrogate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Visible(c.body));
    rtl::TMemoryWebRequest request(static_cast<std::int64_t>(c.body.size()), c.body);
    web::TUTF8ContentParser parser(request);
    EXPECT_EQ(LinesOf(parser.GetContentFields()), c.lines);
    EXPECT_EQ(request.RawContentReads(), 1u);
  }
}

TEST(UTF8ContentParser, NoPositiveContentLengthMeansTheBodyIsNotRead) {
  for (const std::int64_t contentLength : {std::int64_t{0}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::min()}) {
    SCOPED_TRACE(contentLength);
    rtl::TMemoryWebRequest request(contentLength, "a=1");
    web::TUTF8ContentParser parser(request);
    EXPECT_EQ(parser.GetContentFields().Count(), 0);
    EXPECT_EQ(request.RawContentReads(), 0u);
  }
}

TEST(UTF8ContentParser, ContentLengthOnlyDecidesWhetherTheWholeBodyIsRead) {
  rtl::TMemoryWebRequest request(1, "a=1&b=2");
  web::TUTF8ContentParser parser(request);
  EXPECT_EQ(LinesOf(parser.GetContentFields()), (Lines{u"a=1", u"b=2"}));
}

TEST(UTF8ContentParser, ParsesOnceAndReturnsTheSameList) {
  rtl::TMemoryWebRequest request(7, "a=1&b=2");
  web::TUTF8ContentParser parser(request);
  rtl::TStrings& first = parser.GetContentFields();
  rtl::TStrings& second = parser.GetContentFields();
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(LinesOf(second), (Lines{u"a=1", u"b=2"}));
  EXPECT_EQ(request.RawContentReads(), 1u);
}

TEST(UTF8ContentParser, TakesEveryRequestAndHasNoFiles) {
  rtl::TMemoryWebRequest empty(0, "");
  rtl::TMemoryWebRequest form(3, "a=1");
  EXPECT_TRUE(web::TUTF8ContentParser::CanParse(empty));
  EXPECT_TRUE(web::TUTF8ContentParser::CanParse(form));
  web::TUTF8ContentParser parser(form);
  EXPECT_EQ(&parser.WebRequest(), &form);
  EXPECT_EQ(parser.GetFiles().Count(), 0u);
}

enum class ErrorKind { Truncated, InvalidPair };

struct ErrorCase {
  std::string body;
  ErrorKind kind;
  std::string message;
  Lines linesBefore;  // what the list holds after the error
};

TEST(UTF8ContentParser, DecoderErrorsPropagateAndLeaveThePartialList) {
  const std::string truncated = "Error decoding URL style (%XX) encoded string at position ";
  const std::string invalid = "Invalid URL encoded character ";
  const ErrorCase cases[] = {
      {"a=%4", ErrorKind::Truncated, truncated + "3", {}},
      {"a=%zz", ErrorKind::InvalidPair, invalid + "(%zz) at position 3", {}},
      {"%", ErrorKind::Truncated, truncated + "1", {}},
      {"ab%", ErrorKind::Truncated, truncated + "3", {}},
      {"%1", ErrorKind::Truncated, truncated + "1", {}},
      {"%%%", ErrorKind::Truncated, truncated + "3", {}},
      {"%G1", ErrorKind::InvalidPair, invalid + "(%G1) at position 1", {}},
      {"% 1", ErrorKind::InvalidPair, invalid + "(% 1) at position 1", {}},
      {"%+1", ErrorKind::InvalidPair, invalid + "(%+1) at position 1", {}},
      {"%x0", ErrorKind::InvalidPair, invalid + "(%x0) at position 1", {}},
      {"%1%", ErrorKind::InvalidPair, invalid + "(%1%) at position 1", {}},
      // Positions count within the field, not the body.
      {"a=1&b=%4", ErrorKind::Truncated, truncated + "3", {u"a=1"}},
      {"a=1&b=%zz&c=3", ErrorKind::InvalidPair, invalid + "(%zz) at position 3", {u"a=1"}},
      {"x=1&&y=%", ErrorKind::Truncated, truncated + "3", {u"x=1", u""}},
      // A leading quote is not part of the field; a quote inside one is.
      {"\"%4\"", ErrorKind::Truncated, truncated + "1", {}},
      {"x=\"%4\"", ErrorKind::InvalidPair, invalid + "(%4\") at position 4", {}},
      // The field ends before the separator, CR or NUL that follows the "%".
      {"a=%4&b=1", ErrorKind::Truncated, truncated + "3", {}},
      {"a=%4\r\nb=1", ErrorKind::Truncated, truncated + "3", {}},
      {"a=%\0"s "41", ErrorKind::Truncated, truncated + "3", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Visible(c.body));
    rtl::TMemoryWebRequest request(static_cast<std::int64_t>(c.body.size()), c.body);
    web::TUTF8ContentParser parser(request);
    try {
      parser.GetContentFields();
      ADD_FAILURE() << "no exception";
    } catch (const rtl::Exception& e) {
      const std::type_info& expected =
          c.kind == ErrorKind::Truncated ? typeid(rtl::EWebBrokerException) : typeid(rtl::EConvertError);
      EXPECT_EQ(typeid(e), expected) << typeid(e).name();
      EXPECT_EQ(e.Message(), c.message);
    }
    // The partial list stays, and asking again neither parses nor throws.
    rtl::TStrings* again = nullptr;
    EXPECT_NO_THROW(again = &parser.GetContentFields());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(LinesOf(*again), c.linesBefore);
    EXPECT_EQ(&parser.GetContentFields(), again);
    EXPECT_EQ(request.RawContentReads(), 1u);
  }
}

// ---- Registration ----

// A parser class that takes a request only when its flag says so.
template <bool Answer>
class TOtherParser : public rtl::TContentParser {
 public:
  using rtl::TContentParser::TContentParser;
  static bool CanParse(rtl::TWebRequest&) { return Answer; }
};

template <class P>
constexpr rtl::TContentParserClass kClassOf = rtl::MakeContentParserClass<P>("TOtherParser");

const std::type_info& ChosenType(const rtl::TContentParserRegistry& registry, rtl::TWebRequest& request) {
  const auto parser = registry.CreateParser(request);
  const rtl::TContentParser& chosen = *parser;
  return typeid(chosen);
}

TEST(UTF8ContentParserRegistration, LaterClassesThatAnswerTrueWinAndOthersArePassedOver) {
  rtl::TMemoryWebRequest request(3, "a=1");
  rtl::TContentParserRegistry registry;
  EXPECT_EQ(ChosenType(registry, request), typeid(rtl::TContentParser));

  registry.Register(web::TUTF8ContentParser::ClassInfo);
  EXPECT_EQ(ChosenType(registry, request), typeid(web::TUTF8ContentParser));

  registry.Register(kClassOf<TOtherParser<false>>);
  EXPECT_EQ(ChosenType(registry, request), typeid(web::TUTF8ContentParser));

  registry.Register(kClassOf<TOtherParser<true>>);
  EXPECT_EQ(ChosenType(registry, request), typeid(TOtherParser<true>));

  EXPECT_EQ(request.RawContentReads(), 0u);  // choosing a parser does not read the body
}

TEST(UTF8ContentParserRegistration, UnitLoadRegistersWithTheLayerAndUnloadRemoves) {
  web::UTF8ContentParserUnit::Initialization();
  {
    rtl::TMemoryWebRequest request(15, "a=1&b=%E4%BD%A0");
    EXPECT_EQ(LinesOf(request.ContentFields()), (Lines{u"a=1", u"b=\u4F60"}));
    EXPECT_EQ(&request.ContentFields(), &request.ContentFields());
    EXPECT_EQ(request.Files().Count(), 0u);
    EXPECT_EQ(request.RawContentReads(), 1u);
  }
  web::UTF8ContentParserUnit::Finalization();
  rtl::TMemoryWebRequest request(3, "a=1");
  EXPECT_EQ(request.ContentFields().Count(), 0);
  EXPECT_EQ(request.RawContentReads(), 0u);
}

}  // namespace
