/*
 * Tests the URL decoder's results and errors, and the content-parser registry. Probe parser
 * classes are registered in a fixture-owned registry, or in the layer's registry through
 * ScopedRegistration. The tests pin down search order, unregistering and concurrent lookups. They
 * also check that a TMemoryWebRequest creates its parser only when fields or files are wanted,
 * once, and destroys it with itself.
 */
#include "rtl/HTTPApp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

using namespace std::string_literals;
using rtl::HTTPDecode;

// ---- URL decoder ----

struct DecodeCase {
  std::string encoded;
  std::string decoded;
};

// '+' becomes a space and %XX in either letter case becomes a byte. "%%" is checked before an
// escape and gives one '%', and the output is never decoded again.
TEST(HTTPDecode, DecodesPlusPercentPairsAndEscapes) {
  const DecodeCase cases[] = {
      {"", ""},
      {"abc=1", "abc=1"},
      {"+", " "},
      {"a+b+", "a b "},
      {"%41%42", "AB"},
      {"%4a%4A", "JJ"},              // either case
      {"%ff%FF%e4", "\xFF\xFF\xE4"},  // bytes, not characters
      {"%%", "%"},                   // two percent signs at the very end
      {"%%%%", "%%"},
      {"%%41", "%41"},               // the pair is checked before an escape
      {"%%1", "%1"},
      {"a%%b", "a%b"},
      {"%2B", "+"},                  // a decoded plus stays a plus
      {"%2541", "%41"},              // one pass only
      {"%00", "\0"s},
      {"a\0b"s, "a\0b"s},            // NUL is an ordinary byte of the input
      {"\xE4\xBD\xA0 x", "\xE4\xBD\xA0 x"},
      {"\"&\r\n=", "\"&\r\n="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(HTTPDecode(c.encoded), c.decoded);
  }
}

enum class ErrorKind { Truncated, InvalidPair };

struct DecodeErrorCase {
  std::string encoded;
  ErrorKind kind;
  std::string message;
};

// Positions are 1-based indexes of the '%'. In "a=%4" it sits at index 2, so the message says 3;
// in "+%20%q1" it sits at index 4, giving 5.
TEST(HTTPDecode, RaisesTruncatedAndInvalidEscapesWithThePositionOfThePercentSign) {
  const std::string truncated = "Error decoding URL style (%XX) encoded string at position ";
  const DecodeErrorCase cases[] = {
      {"%", ErrorKind::Truncated, truncated + "1"},
      {"%4", ErrorKind::Truncated, truncated + "1"},
      {"a=%4", ErrorKind::Truncated, truncated + "3"},
      {"ab%", ErrorKind::Truncated, truncated + "3"},
      {"%%%", ErrorKind::Truncated, truncated + "3"},  // "%%" first, then a lone "%"
      {"%41%", ErrorKind::Truncated, truncated + "4"},
      {"a=%zz", ErrorKind::InvalidPair, "Invalid URL encoded character (%zz) at position 3"},
      {"%G1", ErrorKind::InvalidPair, "Invalid URL encoded character (%G1) at position 1"},
      {"%1G", ErrorKind::InvalidPair, "Invalid URL encoded character (%1G) at position 1"},
      {"% 1", ErrorKind::InvalidPair, "Invalid URL encoded character (% 1) at position 1"},
      {"%+1", ErrorKind::InvalidPair, "Invalid URL encoded character (%+1) at position 1"},
      {"%-1", ErrorKind::InvalidPair, "Invalid URL encoded character (%-1) at position 1"},
      {"%x0", ErrorKind::InvalidPair, "Invalid URL encoded character (%x0) at position 1"},
      {"%1%", ErrorKind::InvalidPair, "Invalid URL encoded character (%1%) at position 1"},
      {"+%20%q1", ErrorKind::InvalidPair, "Invalid URL encoded character (%q1) at position 5"},
      // Bytes of the pair appear in the UTF-8 message as the characters they encode, and
      // bytes that encode none as U+FFFD.
      {"%\xC3\xA9", ErrorKind::InvalidPair, "Invalid URL encoded character (%\xC3\xA9) at position 1"},
      {"%\xFF\xFE", ErrorKind::InvalidPair,
       "Invalid URL encoded character (%\xEF\xBF\xBD\xEF\xBF\xBD) at position 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    try {
      HTTPDecode(c.encoded);
      ADD_FAILURE() << "no exception";
    } catch (const rtl::Exception& e) {
      const std::type_info& expected =
          c.kind == ErrorKind::Truncated ? typeid(rtl::EWebBrokerException) : typeid(rtl::EConvertError);
      EXPECT_EQ(typeid(e), expected) << typeid(e).name();
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_STREQ(e.what(), c.message.c_str());
    }
  }
}

// ---- Content-parser registry ----

// A parser that answers CanParse from a flag and counts instances, so tests can tell which
// class the registry chose and how often.
template <int Id>
class TProbeParser : public rtl::TContentParser {
 public:
  // Each instance adds the field "probe=" plus its Id digit, e.g. "probe=1" for ProbeA, so the
  // fields show which class was built.
  explicit TProbeParser(rtl::TWebRequest& webRequest) : rtl::TContentParser(webRequest) {
    ++created;
    ++alive;
    fields_.Add(u"probe=" + std::u16string(1, static_cast<char16_t>(u'0' + Id)));
  }
  ~TProbeParser() override { --alive; }
  rtl::TStrings& GetContentFields() override { return fields_; }
  static bool CanParse(rtl::TWebRequest&) { return answer; }

  // These statics are per Id and shared by every instance of that class. SetUp resets answer and
  // created but not alive, so tests read alive relative to a prior value.
  static inline bool answer = true;
  static inline std::atomic<int> created{0};
  static inline std::atomic<int> alive{0};

 private:
  rtl::TStringList fields_;
};

using ProbeA = TProbeParser<1>;
using ProbeB = TProbeParser<2>;
using ProbeC = TProbeParser<3>;

// All probes carry the same name text, so tests tell them apart by typeid only.
template <class P>
constexpr rtl::TContentParserClass kClassOf = rtl::MakeContentParserClass<P>("TProbeParser");

// The dynamic type of the parser the registry creates for the request.
const std::type_info& ChosenType(const rtl::TContentParserRegistry& registry, rtl::TWebRequest& request) {
  // The parser is destroyed on return. The returned type_info reference stays valid because typeid
  // refers to an object of static storage duration.
  const auto parser = registry.CreateParser(request);
  // Applying typeid to a polymorphic lvalue yields the class actually created.
  const rtl::TContentParser& chosen = *parser;
  return typeid(chosen);
}

// Keeps a class in the layer's registry for one test.
class ScopedRegistration {
 public:
  // This uses the layer's registry, not the fixture's own. Only a reference is kept, so the class
  // object must outlive this guard.
  explicit ScopedRegistration(const rtl::TContentParserClass& parserClass) : parserClass_(parserClass) {
    rtl::RegisterContentParser(parserClass_);
  }
  ~ScopedRegistration() { rtl::UnregisterContentParser(parserClass_); }
  // A copy would unregister the class a second time.
  ScopedRegistration(const ScopedRegistration&) = delete;
  ScopedRegistration& operator=(const ScopedRegistration&) = delete;

 private:
  const rtl::TContentParserClass& parserClass_;
};

class ContentParserRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    ProbeA::answer = ProbeB::answer = ProbeC::answer = true;
    ProbeA::created = ProbeB::created = ProbeC::created = 0;
  }
  rtl::TMemoryWebRequest request_{3, "a=1"};
  // Each test starts with its own empty registry.
  rtl::TContentParserRegistry registry_;
};

// With nothing registered, CreateParser still returns the base parser, bound to the request. The
// base parser yields no fields or files and never reads the raw content.
TEST_F(ContentParserRegistry, EmptyRegistryGivesTheBaseParserWhichParsesNothing) {
  const auto parser = registry_.CreateParser(request_);
  ASSERT_NE(parser, nullptr);
  const rtl::TContentParser& chosen = *parser;
  EXPECT_EQ(typeid(chosen), typeid(rtl::TContentParser));
  EXPECT_EQ(&parser->WebRequest(), &request_);
  EXPECT_EQ(parser->GetContentFields().Count(), 0);
  EXPECT_EQ(parser->GetFiles().Count(), 0u);
  EXPECT_EQ(request_.RawContentReads(), 0u);
}

// The four lookups choose C, B, A, then the base parser, so each probe is constructed exactly once
// in total.
TEST_F(ContentParserRegistry, SearchesFromTheLastAddedAndSkipsClassesThatDecline) {
  registry_.Register(kClassOf<ProbeA>);
  registry_.Register(kClassOf<ProbeB>);
  registry_.Register(kClassOf<ProbeC>);
  EXPECT_EQ(ChosenType(registry_, request_), typeid(ProbeC));

  ProbeC::answer = false;
  EXPECT_EQ(ChosenType(registry_, request_), typeid(ProbeB));

  ProbeB::answer = false;
  EXPECT_EQ(ChosenType(registry_, request_), typeid(ProbeA));

  ProbeA::answer = false;
  EXPECT_EQ(ChosenType(registry_, request_), typeid(rtl::TContentParser));

  // Only the chosen class is instantiated; declining classes create nothing.
  EXPECT_EQ(ProbeA::created.load(), 1);
  EXPECT_EQ(ProbeB::created.load(), 1);
  EXPECT_EQ(ProbeC::created.load(), 1);
}

// After the three registrations the list is A, B, A, and unregistering A drops only the last one.
// Unregistering a class that was never added changes nothing.
TEST_F(ContentParserRegistry, UnregisterRemovesTheLatestRegistrationOfThatClassOnly) {
  registry_.Register(kClassOf<ProbeA>);
  registry_.Register(kClassOf<ProbeB>);
  registry_.Register(kClassOf<ProbeA>);
  EXPECT_EQ(ChosenType(registry_, request_), typeid(ProbeA));

  registry_.Unregister(kClassOf<ProbeA>);
  EXPECT_EQ(ChosenType(registry_, request_), typeid(ProbeB));

  registry_.Unregister(kClassOf<ProbeC>);  // never registered: no effect
  registry_.Unregister(kClassOf<ProbeB>);
  EXPECT_EQ(ChosenType(registry_, request_), typeid(ProbeA));

  registry_.Unregister(kClassOf<ProbeA>);
  EXPECT_EQ(ChosenType(registry_, request_), typeid(rtl::TContentParser));
}

// Here the choice depends on the request passed in: length 3 selects this class and length 0 falls
// back to the base.
TEST_F(ContentParserRegistry, CanParseSeesTheRequest) {
  struct TPostOnlyParser : rtl::TContentParser {
    using rtl::TContentParser::TContentParser;
    static bool CanParse(rtl::TWebRequest& webRequest) { return webRequest.ContentLength() > 0; }
  };
  static constexpr rtl::TContentParserClass postOnly =
      rtl::MakeContentParserClass<TPostOnlyParser>("TPostOnlyParser");
  registry_.Register(postOnly);
  rtl::TMemoryWebRequest empty(0, "");
  EXPECT_EQ(ChosenType(registry_, request_), typeid(TPostOnlyParser));
  EXPECT_EQ(ChosenType(registry_, empty), typeid(rtl::TContentParser));
}

// Three readers each do 2000 lookups while this thread repeatedly adds and removes ProbeB. Every
// lookup must find A or B, never the base parser.
TEST_F(ContentParserRegistry, LookupsFromManyThreadsWhileAClassComesAndGoes) {
  registry_.Register(kClassOf<ProbeA>);
  constexpr int kReaders = 3;
  std::atomic<int> readersDone{0};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < kReaders; ++t) {
    readers.emplace_back([&] {
      rtl::TMemoryWebRequest request(0, "");
      for (int i = 0; i < 2000; ++i) {
        const std::type_info& type = ChosenType(registry_, request);
        if (type != typeid(ProbeA) && type != typeid(ProbeB)) ++unexpected;
      }
      ++readersDone;
    });
  }
  // The churn lasts until every reader has finished, so it overlaps all of their lookups.
  while (readersDone.load() < kReaders) {
    registry_.Register(kClassOf<ProbeB>);
    registry_.Unregister(kClassOf<ProbeB>);
  }
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_EQ(ChosenType(registry_, request_), typeid(ProbeA));
}

// ---- The request and its parser ----

TEST_F(ContentParserRegistry, RequestCreatesItsParserOnceFromTheLayersRegistryAndOwnsIt) {
  ScopedRegistration registration(kClassOf<ProbeA>);
  // alive is never reset, so the count is compared against the value before the request.
  const int aliveBefore = ProbeA::alive;
  {
    rtl::TMemoryWebRequest request(3, "a=1");
    rtl::TStrings& fields = request.ContentFields();
    // A second call returns the same object, and created stays at 1.
    EXPECT_EQ(&request.ContentFields(), &fields);
    EXPECT_EQ(request.Files().Count(), 0u);
    ASSERT_EQ(fields.Count(), 1);
    EXPECT_EQ(fields.Strings(0), u"probe=1");
    EXPECT_EQ(ProbeA::created.load(), 1);
    EXPECT_EQ(ProbeA::alive.load(), aliveBefore + 1);
  }
  // The parser dies with the request.
  EXPECT_EQ(ProbeA::alive.load(), aliveBefore);
}

// Reading RawContent creates no parser. Files and ContentFields share the one parser the first of
// them creates.
TEST_F(ContentParserRegistry, RequestAsksTheRegistryOnlyWhenFieldsOrFilesAreWanted) {
  ScopedRegistration registration(kClassOf<ProbeA>);
  {
    rtl::TMemoryWebRequest request(3, "a=1");
    EXPECT_EQ(request.ContentLength(), 3);
    EXPECT_EQ(request.RawContent(), "a=1");
    // RawContentReads counts how often the raw content was read.
    EXPECT_EQ(request.RawContentReads(), 1u);
    EXPECT_EQ(ProbeA::created.load(), 0);
  }
  {
    rtl::TMemoryWebRequest request(3, "a=1");
    request.Files();
    request.ContentFields();
    EXPECT_EQ(ProbeA::created.load(), 1);
  }
}

}  // namespace
