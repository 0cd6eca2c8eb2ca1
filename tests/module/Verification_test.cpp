// The verification endpoint end to end: request packets in, reply packets out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "LoadedModule.h"

namespace {

using wxpacket::Pair;
using wxtest::LoadedModule;
using wxtest::MakeRequest;
using wxtest::Sign;

const std::string kToken = "AbcdefGhijk";
const std::string kNotice = "如果看到这个提示说明此链接地址可作为微信接口地址使用。";
const std::string kCfg = "[DB]\nConnStr=x\n[WX]\nToken=" + kToken + "\n";

enum class Answer { Notice, Echo };

struct Case {
  const char* what;
  std::string method;
  std::vector<Pair> query;
  std::vector<Pair> form;
  Answer answer;
  std::string echo = {};
};

// Signatures are computed here from the order the values must be joined in, worked out by hand:
// the values are compared as text ignoring case, digits before letters, a prefix first, and
// values that compare equal are joined in the reverse of the order token, timestamp, nonce.
std::vector<Case> Cases() {
  const std::string ts = "1700000000", nonce = "123456789";
  const std::string good = Sign({nonce, ts, kToken});
  return {
      {"no parameters", "GET", {}, {}, Answer::Notice},
      {"signed", "GET",
       {{"signature", good}, {"timestamp", ts}, {"nonce", nonce}, {"echostr", "hello \xE4\xBD\xA0"}},
       {}, Answer::Echo, "hello \xE4\xBD\xA0"},
      {"signed without echostr", "GET", {{"signature", good}, {"timestamp", ts}, {"nonce", nonce}}, {},
       Answer::Echo, ""},
      {"timestamp and nonce swapped", "GET",
       {{"signature", good}, {"timestamp", nonce}, {"nonce", ts}, {"echostr", "e"}}, {}, Answer::Echo, "e"},
      {"wrong signature", "GET",
       {{"signature", Sign({ts, nonce, kToken})}, {"timestamp", ts}, {"nonce", nonce}, {"echostr", "e"}},
       {}, Answer::Notice},
      {"signature in uppercase hex", "GET",
       {{"signature", [&] { std::string s = good; for (auto& c : s) c = char(std::toupper(c)); return s; }()},
        {"timestamp", ts}, {"nonce", nonce}, {"echostr", "e"}},
       {}, Answer::Notice},
      {"signature with a trailing character", "GET",
       {{"signature", good + "0"}, {"timestamp", ts}, {"nonce", nonce}, {"echostr", "e"}}, {}, Answer::Notice},
      {"timestamp and nonce equal but for case: nonce first", "GET",
       {{"signature", Sign({"ABC", "abc", kToken})}, {"timestamp", "abc"}, {"nonce", "ABC"}, {"echostr", "e"}},
       {}, Answer::Echo, "e"},
      {"value equal to the token but for case: joined before it", "GET",
       {{"signature", Sign({"1", "abcdefghijk", kToken})}, {"timestamp", "abcdefghijk"}, {"nonce", "1"},
        {"echostr", "e"}},
       {}, Answer::Echo, "e"},
      {"digits compared as text", "GET",
       {{"signature", Sign({"10", "9", kToken})}, {"timestamp", "9"}, {"nonce", "10"}, {"echostr", "e"}}, {},
       Answer::Echo, "e"},
      {"prefix first", "GET",
       {{"signature", Sign({"12", "123", kToken})}, {"timestamp", "123"}, {"nonce", "12"}, {"echostr", "e"}},
       {}, Answer::Echo, "e"},
      {"parameter names in other letter case", "GET",
       {{"Signature", good}, {"TIMESTAMP", ts}, {"Nonce", nonce}, {"ECHOSTR", "E"}}, {}, Answer::Echo, "E"},
      {"first of repeated parameters counts", "GET",
       {{"signature", good}, {"signature", "x"}, {"timestamp", ts}, {"nonce", nonce}, {"echostr", "e"}}, {},
       Answer::Echo, "e"},
      {"POST: body fields before query fields", "POST",
       {{"signature", "bad"}, {"timestamp", ts}, {"nonce", nonce}, {"echostr", "q"}},
       {{"signature", good}, {"echostr", "f"}}, Answer::Echo, "f"},
      {"POST: a wrong body field hides a right query field", "POST",
       {{"signature", good}, {"timestamp", ts}, {"nonce", nonce}, {"echostr", "q"}}, {{"signature", "bad"}},
       Answer::Notice},
      {"GET: form fields are not parameters", "GET",
       {{"signature", "bad"}, {"timestamp", ts}, {"nonce", nonce}, {"echostr", "q"}}, {{"signature", good}},
       Answer::Notice},
  };
}

class Verification : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { module_ = new LoadedModule(kCfg); }
  static void TearDownTestSuite() {
    delete module_;
    module_ = nullptr;
  }
  static LoadedModule* module_;
};
LoadedModule* Verification::module_ = nullptr;

TEST_F(Verification, AnswersEachCase) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    const auto result = module_->Execute(MakeRequest(c.method, "/wxapi.php", c.query, c.form));
    ASSERT_EQ(result.code, 0) << result.error;
    EXPECT_EQ(result.reply.status, 200u);
    if (c.answer == Answer::Echo) {
      EXPECT_EQ(result.reply.body, c.echo);
      EXPECT_EQ(result.reply.contentType, "text/plain; charset=UTF-8");
      EXPECT_EQ(result.Header("X-Content-Type-Options"), "nosniff");
    } else {
      EXPECT_EQ(result.reply.body, kNotice);
      EXPECT_EQ(result.reply.body.size(), 81u);
      EXPECT_EQ(result.reply.contentType, "text/html; charset=UTF-8");
    }
    EXPECT_EQ(result.Header("Cache-Control"), "no-cache");
    EXPECT_EQ(result.Header("Pragma"), "no-cache");
    // The session opened for the request ended with it: the reply removes the cookie.
    ASSERT_TRUE(result.SetsCookie("WXSESSION"));
    EXPECT_EQ(result.Cookie("WXSESSION"), "");
    EXPECT_NE(result.CookieAttributes("WXSESSION").find("Max-Age=0"), std::string::npos);
  }
}

TEST(VerificationWithoutToken, AlwaysAnswersTheNotice) {
  for (const std::string cfg : {std::string(), std::string("[DB]\nConnStr=x\n"), std::string("[WX]\nToken=\n")}) {
    SCOPED_TRACE(cfg);
    LoadedModule module(cfg);
    // Signed as if the token were empty: the sorted values are "", nonce, timestamp.
    const auto result = module.Execute(MakeRequest(
        "GET", "/wxapi.php",
        {{"signature", Sign({"", "1", "2"})}, {"timestamp", "2"}, {"nonce", "1"}, {"echostr", "e"}}));
    ASSERT_EQ(result.code, 0);
    EXPECT_EQ(result.reply.body, kNotice);
  }
}

// Characters outside the 8-bit code page of the environment are converted by its rules before
// hashing; the code page is that of the locale when the module loads.
struct CodePageCase {
  const char* lcAll;
  std::string eAcute;  // "é" in that code page
  std::string cjk;     // "你" in that code page
};

void ExpectConvertedBeforeHashing(const CodePageCase& c) {
  LoadedModule module(kCfg);
  for (const auto& [value, bytes] : {std::pair{std::string("\xC3\xA9"), c.eAcute},
                                     std::pair{std::string("\xE4\xBD\xA0"), c.cjk}}) {
    // Digits sort before both the token and these letters.
    const auto result = module.Execute(MakeRequest(
        "GET", "/wxapi.php",
        {{"signature", Sign({"1", kToken, bytes})}, {"timestamp", value}, {"nonce", "1"}, {"echostr", "ok"}}));
    ASSERT_EQ(result.code, 0);
    EXPECT_EQ(result.reply.body, "ok") << "value " << value;
  }
}

#ifdef _WIN32
// Windows fixes the ANSI code page when the process starts; under wine it comes from LC_ALL,
// which the test runner (scripts/wine-run.sh) sets to "C": code page 1252.
TEST(VerificationCodePage, FollowsTheSystemCodePage) {
  ExpectConvertedBeforeHashing({"C", "\xE9", "?"});
}
#else
TEST(VerificationCodePage, FollowsTheLocaleOfTheEnvironment) {
  const CodePageCase locales[] = {{"C", "\xE9", "?"}, {"C.UTF-8", "\xC3\xA9", "\xE4\xBD\xA0"}};
  const char* saved = std::getenv("LC_ALL");
  const std::string savedValue = saved ? saved : "";
  for (const auto& l : locales) {
    SCOPED_TRACE(l.lcAll);
    setenv("LC_ALL", l.lcAll, 1);
    ExpectConvertedBeforeHashing(l);
  }
  if (saved) setenv("LC_ALL", savedValue.c_str(), 1);
  else unsetenv("LC_ALL");
}

// Sets LC_ALL for the life of the object, then puts back what was there.
class ScopedLcAll {
 public:
  ScopedLcAll() {
    const char* saved = std::getenv("LC_ALL");
    if (saved) saved_ = saved;
  }
  ~ScopedLcAll() {
    if (saved_) setenv("LC_ALL", saved_->c_str(), 1);
    else unsetenv("LC_ALL");
  }
  ScopedLcAll(const ScopedLcAll&) = delete;
  ScopedLcAll& operator=(const ScopedLcAll&) = delete;
  void Set(const char* value) { setenv("LC_ALL", value, 1); }

 private:
  std::optional<std::string> saved_;
};

// The locale is that of the moment the module loads, as Windows fixes it when the process
// starts: a host that changes its environment afterwards changes neither the 8-bit code page
// nor the sort order of the signed values.
TEST(VerificationLocale, IsFixedWhenTheModuleLoads) {
  struct Case {
    const char* atLoad;
    const char* afterLoad;
    std::string timestamp;  // as the request carries it, UTF-8
    std::vector<std::string> signedInOrder;
  };
  const Case cases[] = {
      // LC_ALL=C names no code set: windows-1252 (os/posix/CodePage.h), where é is one byte.
      {"C", "C.UTF-8", "\xC3\xA9", {"1", kToken, "\xE9"}},
      {"C.UTF-8", "C", "\xC3\xA9", {"1", kToken, "\xC3\xA9"}},
      // Danish sorts "aa" as å, after z; the root order (C) files it under a.
      {"C", "da_DK.UTF-8", "aa", {"1", "aa", kToken}},
      {"da_DK.UTF-8", "C", "aa", {"1", kToken, "aa"}},
  };
  ScopedLcAll lcAll;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.atLoad) + " at load, then " + c.afterLoad);
    lcAll.Set(c.atLoad);
    LoadedModule module(kCfg);
    lcAll.Set(c.afterLoad);
    const auto result = module.Execute(MakeRequest(
        "GET", "/wxapi.php",
        {{"signature", Sign(c.signedInOrder)}, {"timestamp", c.timestamp}, {"nonce", "1"}, {"echostr", "ok"}}));
    ASSERT_EQ(result.code, 0) << result.error;
    EXPECT_EQ(result.reply.body, "ok");
  }
}

// ISCII keeps a script across a text and names it again after a line break: ASCII values are not
// signed as their own bytes there.
TEST(VerificationLocale, AStatefulCodePageSignsTheBytesIcuWrites) {
  ScopedLcAll lcAll;
  lcAll.Set("hi_IN.ISCII");
  LoadedModule module(kCfg);
  // Sorted: "1", "1\n2", the token; joined "11\n2AbcdefGhijk", which ISCII writes with its
  // attribute byte and the Devanagari script's code after the line break.
  const std::string joined = "11\n\xEF\x42" "2" + kToken;
  const auto result = module.Execute(MakeRequest(
      "GET", "/wxapi.php",
      {{"signature", Sign({joined, "", ""})}, {"timestamp", "1\n2"}, {"nonce", "1"}, {"echostr", "ok"}}));
  ASSERT_EQ(result.code, 0) << result.error;
  EXPECT_EQ(result.reply.body, "ok");
}

// A code page that ICU names but the module cannot convert to safely stops the load with the
// reason, instead of failing (or crashing) at the first request.
TEST(VerificationLocale, AnUnusableCodePageStopsTheLoad) {
  ScopedLcAll lcAll;
  lcAll.Set("en_US.x11-compound-text");
  LoadedModule module(kCfg, /*init=*/false);
  EXPECT_EQ(module.AppInit(), -1);
  const auto result = module.Execute(MakeRequest("GET", "/wxapi.php", {{"echostr", "ok"}}));
  EXPECT_EQ(result.code, -1);
}
#endif

}  // namespace
