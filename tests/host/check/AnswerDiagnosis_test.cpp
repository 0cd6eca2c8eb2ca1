#include "host/check/AnswerDiagnosis.h"

#include <gtest/gtest.h>

#include "host/check/PrintableExcerpt.h"

namespace {

using host::DiagnoseAnswer;

constexpr const char* kEcho = "5838479218127813673";

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) text += item + " | ";
  return text;
}

struct AnswerCase {
  std::string body;
  bool holdsEchostr;
  std::vector<std::string> named;  // each must appear in the differences, in this order
};

TEST(AnswerDiagnosis, TheExactEchostrPasses) {
  const auto diagnosis = DiagnoseAnswer(kEcho, kEcho);
  EXPECT_TRUE(diagnosis.exact);
  EXPECT_TRUE(diagnosis.differences.empty());
}

TEST(AnswerDiagnosis, NamesEachLayerAroundTheEchostr) {
  const std::string e = kEcho;
  const AnswerCase cases[] = {
      {"\xEF\xBB\xBF" + e, true, {"byte-order mark (EF BB BF) before it"}},
      {e + "\n", true, {"a newline (\\n) after it"}},
      {e + "\r\n", true, {"a line break (\\r\\n) after it"}},
      {"\n\n" + e, true, {"2 newlines (\\n) before it"}},
      {"  " + e + " ", true, {"2 spaces before it", "a space after it"}},
      {"\t" + e, true, {"a tab before it"}},
      {e + " \n", true, {"whitespace (\" \\x0A\") after it"}},
      {"\"" + e + "\"", true, {"quotes (\") around it"}},
      {"'" + e + "'", true, {"quotes (') around it"}},
      {"\"" + e + "\"\n", true, {"a newline (\\n) after it", "quotes (\")"}},
      {"\xEF\xBB\xBF\"" + e + "\"\r\n", true,
       {"byte-order mark", "a line break (\\r\\n) after it", "quotes (\")"}},
      {"\" " + e + "\"", true, {"quotes (\")", "a space before it"}},
      {"<html><body>" + e + "</body></html>", true,
       {"HTML around it (before: \"<html><body>\", after: \"</body></html>\")"}},
      {"<p>" + e + "</p>\n", true, {"a newline (\\n) after it", "HTML around it"}},
      {"echostr=" + e, true, {"other text around it (before: \"echostr=\", after: \"\")"}},
      {"", false, {"the answer is empty"}},
      {std::string("\xFF\xFE" "5\0" "8\0", 6), false, {"UTF-16 (byte-order mark FF FE)"}},
      {"success", false, {"does not hold the echostr: \"success\""}},
      {"\xEF\xBB\xBF" "success\n", false, {"does not hold the echostr: \"\xEF\xBB\xBF" "success\\x0A\""}},
      {e.substr(0, 10), false, {"does not hold the echostr"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto diagnosis = DiagnoseAnswer(c.body, kEcho);
    EXPECT_FALSE(diagnosis.exact);
    EXPECT_EQ(diagnosis.holdsEchostr, c.holdsEchostr);
    const std::string text = Joined(diagnosis.differences);
    std::size_t from = 0;
    for (const auto& phrase : c.named) {
      const std::size_t at = text.find(phrase, from);
      EXPECT_NE(at, std::string::npos) << "missing '" << phrase << "' in: " << text;
      if (at != std::string::npos) from = at + phrase.size();
    }
  }
}

TEST(AnswerDiagnosis, ExcerptsAreShortAndPrintable) {
  // Escaped as the log escapes text, and the quote that the report puts around an excerpt.
  EXPECT_EQ(host::PrintableExcerpt("a\nb\r\t\x01\x1B[31m\x7F\"\\", 100),
            "a\\x0Ab\\x0D\\x09\\x01\\x1B[31m\\x7F\\x22\\x5C");
  // Characters that a terminal acts on or that reorder the line: C1 controls (a CSI, an OSC that
  // writes the clipboard), a raw CSI byte, the bidirectional controls.
  EXPECT_EQ(host::PrintableExcerpt("\xC2\x9B" "31m \xC2\x9D" "52;c;eA==\xC2\x9C \x9B" "2J", 100),
            "\\u009B31m \\u009D52;c;eA==\\u009C \\x9B2J");
  EXPECT_EQ(host::PrintableExcerpt("a\xE2\x80\xAE" "b\xE2\x81\xA6" "c\xD8\x9C", 100),
            "a\\u202Eb\\u2066c\\u061C");
  EXPECT_EQ(host::PrintableExcerpt("abcdef", 3), "abc...");
  // UTF-8 is kept whole: a character that does not fit is left out, not cut.
  EXPECT_EQ(host::PrintableExcerpt("ab\xE5\xA6\x82", 4), "ab...");
  EXPECT_EQ(host::PrintableExcerpt("ab\xE5\xA6\x82", 5), "ab\xE5\xA6\x82");
  // Bytes that are not UTF-8 are escaped: a lone continuation byte, an overlong form, a
  // truncated sequence.
  EXPECT_EQ(host::PrintableExcerpt("\x80", 10), "\\x80");
  EXPECT_EQ(host::PrintableExcerpt("\xC0\xAF", 10), "\\xC0\\xAF");
  EXPECT_EQ(host::PrintableExcerpt("\xE5\xA6", 10), "\\xE5\\xA6");
  const std::string page(100'000, 'x');
  const std::string reason = host::DiagnoseAnswer(page, kEcho).differences.front();
  EXPECT_LT(reason.size(), 200u);
  EXPECT_NE(reason.find("xxx...\""), std::string::npos) << reason;
}

// A start page or an error page is not the interface, which answers plain text: the echostr, or
// its notice.
TEST(AnswerDiagnosis, WebPagesAreToldFromTheInterfacesText) {
  const struct {
    const char* body;
    bool page;
  } cases[] = {
      {"<!DOCTYPE html>\n<html lang=\"en\">", true},
      {"<!doctype HTML><title>x</title>", true},
      {"\xEF\xBB\xBF\r\n  <html><head><title>404 Not Found</title></head>", true},
      {"<HTML>", true},
      {"\xE5\xA6\x82\xE6\x9E\x9C", false},  // the interface's notice begins so
      {"5838479218127813673", false},
      {"signature mismatch", false},
      {"<?xml version=\"1.0\"?><error/>", false},
      {"{\"errcode\": 40001}", false},
      {"", false},
      {"   ", false},
      {"<htm", false},
  };
  for (const auto& c : cases) EXPECT_EQ(host::LooksLikeWebPage(c.body), c.page) << c.body;
}

}  // namespace
