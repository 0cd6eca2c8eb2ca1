// What the module's log says about a request to wxapi.php whose signature does not verify, and
// that the reply is the same whatever the reason.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "LoadedModule.h"

namespace {

#ifndef _WIN32  // standard error of a library with a C run-time of its own is not captured there

using wxpacket::Pair;
using wxtest::LoadedModule;
using wxtest::MakeRequest;
using wxtest::Sign;

// The token must never appear in a log line, which ExpectLogged checks after every row.
const std::string kToken = "AbcdefGhijk";
// The body the module sends for every /wxapi.php request that does not verify, whether it is
// signed or not.
const std::string kNotice = "如果看到这个提示说明此链接地址可作为微信接口地址使用。";
// This follows the timestamp in each line about a failed check, and the reason comes after it.
const std::string kLinePrefix =
    "wxmodule warning: a request to wxapi.php got the notice, as its signature does not verify: ";

// Current Unix time plus offset, in decimal seconds, so the module judges it against its own
// clock; an offset of -3600 means an hour ago.
std::string SecondsFromNow(long long offset) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count() + offset);
}

// One request's query and the log line it should leave.
struct Row {
  const char* what;
  std::vector<Pair> query;
  std::string reason;  // a pattern for the end of the line; empty: nothing is logged
};

// Runs each request and returns what the module wrote to standard error for it.
std::string Logged(LoadedModule& module, const std::vector<Pair>& query) {
  // The capture spans this one request only, and every request here must still get status 200.
  testing::internal::CaptureStderr();
  const auto result = module.Execute(MakeRequest("GET", "/wxapi.php", query));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.reply.status, 200u);
  return log;
}

void ExpectLogged(const std::string& log, const Row& row) {
  SCOPED_TRACE(row.what);
  // A row with no reason must leave standard error untouched.
  if (row.reason.empty()) {
    EXPECT_EQ(log, "");
    return;
  }
  // The whole capture must be one line: a UTC time to the second ending in Z, the prefix, the
  // reason as a regex (hence the escaped parentheses in the rows), and a newline.
  EXPECT_TRUE(std::regex_match(
      log, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ )" + kLinePrefix + row.reason + "\n")))
      << log;
  EXPECT_EQ(log.find(kToken), std::string::npos) << "the token never reaches the log";
}

TEST(FailedCheckLog, SaysWhyASignedRequestDidNotVerify) {
  const std::string ts = SecondsFromNow(0), nonce = "123";  // the nonce sorts first
  // good is valid for the current time, so each row fails only because of the parameter it
  // changes.
  const std::string good = Sign({nonce, ts, kToken});
  std::string upper = good;
  // upper differs from good only in the case of its hexadecimal letters.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The patterns accept 3600 or 3601 seconds and 7100 to 7299 seconds, because the clock moves on
  // between here and the module's check.
  const std::string old = SecondsFromNow(-3600), ahead = SecondsFromNow(7200);
  // Missing parameters are named in the order signature, timestamp, nonce. The length reason
  // reports 39 characters for the shortened signature and 40 for the one ending in a
  // non-hexadecimal letter.
  const Row rows[] = {
      {"unsigned: a browser opening the address", {}, ""},
      {"unsigned with an echostr", {{"echostr", "e"}}, ""},
      {"verified", {{"signature", good}, {"timestamp", ts}, {"nonce", nonce}, {"echostr", "e"}}, ""},
      {"empty signature", {{"signature", ""}, {"timestamp", ts}, {"nonce", nonce}},
       "empty or missing: signature"},
      {"no timestamp, empty nonce", {{"signature", good}, {"nonce", ""}},
       "empty or missing: timestamp, nonce"},
      {"short signature", {{"signature", good.substr(0, 39)}, {"timestamp", ts}, {"nonce", nonce}},
       R"(the signature is not 40 hexadecimal digits \(it has 39 characters\))"},
      {"not hexadecimal", {{"signature", good.substr(0, 39) + "g"}, {"timestamp", ts}, {"nonce", nonce}},
       R"(the signature is not 40 hexadecimal digits \(it has 40 characters\))"},
      {"uppercase", {{"signature", upper}, {"timestamp", ts}, {"nonce", nonce}},
       R"(it matches except for letter case \(the platform sends lowercase hexadecimal digits\))"},
      {"an hour old", {{"signature", good}, {"timestamp", old}, {"nonce", nonce}},
       R"(its timestamp is 360[01] s behind this server's clock \(more than 300 s\): an old or )"
       R"(hand-made request, or a wrong clock here or at the caller)"},
      {"two hours ahead", {{"signature", good}, {"timestamp", ahead}, {"nonce", nonce}},
       R"(its timestamp is 7[12]\d\d s ahead of this server's clock \(more than 300 s\).*)"},
      {"another token", {{"signature", Sign({nonce, ts, "OtherToken"})}, {"timestamp", ts}, {"nonce", nonce}},
       R"(it does not match the configured token; compare \[WX\] Token in app.cfg beside the )"
       R"(module with the token in the platform's console)"},
  };
  // One module serves all the rows, in order.
  LoadedModule module("[WX]\nToken=" + kToken + "\n");
  for (const Row& row : rows) ExpectLogged(Logged(module, row.query), row);
}

TEST(FailedCheckLog, SaysWhenNoTokenIsConfigured) {
  // This settings file has no [WX] Token, so the row is signed over an empty token and still logs
  // only the missing-token reason.
  LoadedModule module("[DB]\nConnStr=x\n");
  const Row signedRow = {"signed",
                         {{"signature", Sign({"1", "2", ""})}, {"timestamp", "2"}, {"nonce", "1"}},
                         R"(no token is configured \(app.cfg beside the module, section \[WX\], key Token\))"};
  ExpectLogged(Logged(module, signedRow.query), signedRow);
  // An unsigned request logs nothing, even when no token is set.
  ExpectLogged(Logged(module, {{"echostr", "e"}}), {"unsigned", {}, ""});
}

// wxhost check's probes are refused on purpose: their line says so, and never that the token
// differs, which would send the operator looking for a fault that is not there.
TEST(FailedCheckLog, ACheckProbeIsLoggedAsOne) {
  const std::string ts = SecondsFromNow(0), nonce = "123";
  // Signed with another token, so under any other user agent this logs a token mismatch.
  const std::vector<Pair> wrong = {{"signature", Sign({nonce, ts, "OtherToken"})},
                                   {"timestamp", ts},
                                   {"nonce", nonce},
                                   {"echostr", "e"}};
  const std::vector<Pair> good = {{"signature", Sign({nonce, ts, kToken})},
                                  {"timestamp", ts},
                                  {"nonce", nonce},
                                  {"echostr", "e"}};
  LoadedModule module("[WX]\nToken=" + kToken + "\n");
  // Works like Logged, but sets a user agent and does not check the status.
  const auto logged = [&](const std::vector<Pair>& query, const std::string& userAgent) {
    testing::internal::CaptureStderr();
    const auto result = module.Execute(MakeRequest("GET", "/wxapi.php", query, {}, userAgent));
    EXPECT_EQ(result.code, 0);
    return testing::internal::GetCapturedStderr();
  };
  const std::string probeLine =
      "wxmodule info: a request to wxapi.php from a probe of wxhost check got the notice, as it "
      "should: its signature is wrong on purpose\n";
  // ends_with is used because the line begins with a timestamp.
  EXPECT_TRUE(logged(wrong, "wxhost-check-probe/1.0.0").ends_with(probeLine));
  EXPECT_EQ(logged(good, "wxhost-check-probe/1.0.0"), "") << "a verified request logs nothing";
  // The check's own signed request, and anything else, are read as before.
  for (const char* agent : {"wxhost-check/1.0.0", "Mozilla/5.0 wxhost-check-probe/1.0.0"})
    EXPECT_NE(logged(wrong, agent).find("it does not match the configured token"),
              std::string::npos)
        << agent;
}

TEST(FailedCheckLog, TheReplyIsTheNoticeWhateverTheReason) {
  LoadedModule module("[WX]\nToken=" + kToken + "\n");
  // The trailing underscore only avoids the keyword unsigned.
  const auto unsigned_ = module.Execute(MakeRequest("GET", "/wxapi.php"));
  testing::internal::CaptureStderr();
  const auto wrong = module.Execute(MakeRequest(
      "GET", "/wxapi.php", {{"signature", std::string(40, 'a')}, {"timestamp", "1"}, {"nonce", "2"}}));
  // The log is captured only to keep it out of the test output; the whole reply, not just its
  // body, must equal the unsigned one.
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(wrong.code, 0);
  EXPECT_EQ(wrong.reply, unsigned_.reply);
  EXPECT_EQ(wrong.reply.body, kNotice);
}

TEST(FailedCheckLog, AFloodOfFailedChecksIsSummarised) {
  // The capture starts before the module exists and ends after it is unloaded, so it includes the
  // summary written on unloading.
  testing::internal::CaptureStderr();
  {
    LoadedModule module("[WX]\nToken=" + kToken + "\n");
    for (int i = 0; i < 2000; ++i)
      module.Execute(MakeRequest(
          "GET", "/wxapi.php", {{"signature", std::string(40, 'a')}, {"timestamp", "1"}, {"nonce", "2"}}));
  }  // unloading writes the summary still owed
  const std::string log = testing::internal::GetCapturedStderr();
  // However long the loop took, at most ten lines a second of it; each summary counts the rest.
  const std::regex summary(" \u2026 (\\d+) more like this in the second from ");
  std::size_t lines = 0, summaries = 0, counted = 0;
  // Splits the capture at each newline; any text after the last newline is not counted.
  for (std::size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = log.substr(start, end - start);
    std::smatch match;
    if (std::regex_search(line, match, summary)) {
      ++summaries;
      counted += std::stoul(match[1]);
    } else if (line.find(kLinePrefix) != std::string::npos) {
      ++lines;
    }
  }
  // The 2000 failures must be throttled at least once and fewer than 1000 of them written singly,
  // while written lines plus summarised counts account for all 2000.
  EXPECT_GE(summaries, 1u);
  EXPECT_LT(lines, 2000u / 2) << log.substr(0, 2000);
  EXPECT_EQ(lines + counted, 2000u) << "every failed check is written or counted";
}

#endif

}  // namespace
