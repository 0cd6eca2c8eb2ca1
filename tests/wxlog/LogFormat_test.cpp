// The one format of diagnostic lines: what a message becomes in the log.
#include "wxlog/LogFormat.h"

#include <gtest/gtest.h>

#include "../support/Printable.h"

namespace {

using namespace wxlog;

const auto kWhen = std::chrono::system_clock::time_point(std::chrono::seconds(971185336));

TEST(LogFormat, EscapedMessages) {
  struct Case {
    std::string in;
    std::string logged;
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"line\nforged", "line\\x0Aforged"},
      {"cr\rbell\a", "cr\\x0Dbell\\x07"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"esc\x1b[31m", "esc\\x1B[31m"},
      {"tab\tdel\x7f", "tab\\x09del\\x7F"},
      {"back\\slash", "back\\x5Cslash"},  // escapes stay unambiguous
      {"quote\" \xE4\xBD\xA0 \xF0\x9F\x98\x80", "quote\" \xE4\xBD\xA0 \xF0\x9F\x98\x80"},
      // Bytes that are not UTF-8, each on its own; the valid text around them is kept.
      {"bad\xFF", "bad\\xFF"},
      {"\xFF\xE4\xBD\xA0", "\\xFF\xE4\xBD\xA0"},
      {"cut \xE4\xBD and on", "cut \\xE4\\xBD and on"},
      {"\xC0\xAF overlong", "\\xC0\\xAF overlong"},
      {"\xED\xA0\x80 surrogate", "\\xED\\xA0\\x80 surrogate"},
      {"\xF4\x90\x80\x80 past U+10FFFF", "\\xF4\\x90\\x80\\x80 past U+10FFFF"},
      {"\x80\xBF lone continuation", "\\x80\\xBF lone continuation"},
      // C1 controls, bidirectional controls and Unicode's line breaks.
      {"nel\xC2\x85 csi\xC2\x9B", "nel\\u0085 csi\\u009B"},
      {"abc\xE2\x80\xAE" "fdp.exe", "abc\\u202Efdp.exe"},
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u202A\\u202B\\u202C\\u202D"},
      {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u2066\\u2067\\u2068\\u2069"},
      {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "\\u200E\\u200F\\u061C"},
      {"line\xE2\x80\xA8para\xE2\x80\xA9", "line\\u2028para\\u2029"},
      // Neighbours of the escaped characters stay as they are.
      {"\xC2\xA0\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5", "\xC2\xA0\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5"},
      // An old browser's agent with a bad byte, a right-to-left override and backslashes.
      {"Mozilla/4.0 (compatible; MSIE 6.0) \xFF\xFE \xE2\x80\xAE\\\\",
       "Mozilla/4.0 (compatible; MSIE 6.0) \\xFF\\xFE \\u202E\\x5C\\x5C"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EscapeLogText(c.in), c.logged) << "input: " << wxtest::Hex(c.in);
}

TEST(LogFormat, ClientTextIsCutOnACharacterAndMarked) {
  struct Case {
    std::string in;
    std::size_t max;
    std::string out;
  };
  const Case cases[] = {
      {"short", 8, "short"},
      {"12345678", 8, "12345678"},
      {"123456789", 8, "12345678[cut: 9 bytes in all]"},
      {"1234567\xE4\xBD\xA0", 8, "1234567[cut: 10 bytes in all]"},   // not inside the character
      {"123456\xE4\xBD\xA0", 8, "123456[cut: 9 bytes in all]"},
      {"12345\xE4\xBD\xA0x", 8, "12345\xE4\xBD\xA0[cut: 9 bytes in all]"},
      {"1234567\xFF\xFF", 8, "1234567\xFF[cut: 9 bytes in all]"},  // bytes that are no text: as they are
  };
  for (const auto& c : cases) EXPECT_EQ(CutText(c.in, c.max), c.out) << wxtest::Hex(c.in);
}

TEST(LogFormat, SevenKilobytesOfBackslashesBecomeABoundedLine) {
  const std::string agent(7000, '\\');
  const std::string line = FormatLogLine(kWhen, "wxmodule", Level::Warning, CutText(agent, 256));
  // No backslash here reads as an escape, so none is escaped (MessagesEscapeBackslashesOnlyWhere
  // TheyWouldReadAsEscapes).
  const std::string expected = "2000-10-10T13:42:16Z wxmodule warning: " + std::string(256, '\\') +
                               "[cut: 7000 bytes in all]\n";
  EXPECT_EQ(line, expected);
}

// A message holds the operator's own text (paths) beside text from clients: a backslash is
// escaped only where it would read as an escape, so that a path reads as itself and every \xHH
// and \uHHHH in a line is still an escape.
TEST(LogFormat, MessagesEscapeBackslashesOnlyWhereTheyWouldReadAsEscapes) {
  const struct {
    std::string in;
    std::string logged;
  } cases[] = {
      {"module C:\\wxtest\\wxmodule.dll", "module C:\\wxtest\\wxmodule.dll"},
      {"C:\\ProgramData\\wxhost\\wxhost.log", "C:\\ProgramData\\wxhost\\wxhost.log"},
      {"\\\\server\\share\\", "\\\\server\\share\\"},
      // Text that would read as an escape: its backslash is escaped.
      {"GET /a\\x0Aforged", "GET /a\\x5Cx0Aforged"},
      {"\\x0a lower case", "\\x5Cx0a lower case"},
      {"\\u202E", "\\x5Cu202E"},
      {"C:\\x64\\bin", "C:\\x5Cx64\\bin"},
      {"\\x5C", "\\x5Cx5C"},
      // Too few digits, or others: no escape to mistake it for.
      {"\\x4", "\\x4"},
      {"\\u20E", "\\u20E"},
      {"\\xG0", "\\xG0"},
      // A backslash before a character that is escaped: the escape follows it whole.
      {"a\\\nb", "a\\\\x0Ab"},
      {"a\\\xFF", "a\\\\xFF"},
      // Everything else as EscapeLogText escapes it.
      {"line\nforged \xE2\x80\xAE \xFF", "line\\x0Aforged \\u202E \\xFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeLogMessage(c.in), c.logged) << "input: " << wxtest::Hex(c.in);
    EXPECT_EQ(FormatLogLine(kWhen, "wxhost", Level::Info, c.in),
              "2000-10-10T13:42:16Z wxhost info: " + c.logged + "\n");
  }
}

TEST(LogFormat, LineHasTimeSourceLevelAndMessage) {
  EXPECT_EQ(FormatLogLine(kWhen, "wxhost", Level::Error, "a\nb"),
            "2000-10-10T13:42:16Z wxhost error: a\\x0Ab\n");
  EXPECT_EQ(FormatLogLine(kWhen, "wxmodule", Level::Warning, "w"),
            "2000-10-10T13:42:16Z wxmodule warning: w\n");
  EXPECT_EQ(FormatLogLine(kWhen, "wxhost", Level::Info, ""), "2000-10-10T13:42:16Z wxhost info: \n");
}

// The level read back from a line is the one it was written with, whatever the message holds;
// text that only looks like a line (a message quoting one, a line cut before its level) has none.
TEST(LogFormat, LevelIsReadBackFromWrittenLines) {
  for (const Level level : {Level::Error, Level::Warning, Level::Info}) {
    for (const char* message : {"", "plain", "info: error: warning: ", "a\nb\x00"}) {
      const std::string line = FormatLogLine(kWhen, "wxmodule", level, message);
      EXPECT_EQ(LevelOfLogLine(line), level) << line;
      EXPECT_EQ(LevelOfLogLine(std::string_view(line).substr(0, line.size() - 1)), level) << line;
    }
  }
  const std::string_view notLines[] = {
      "",
      "wxhost: cannot listen on 127.0.0.1:80: in use",
      "2000-10-10T13:42:16Z wxhost",
      "2000-10-10T13:42:16Z wxhost error",
      "2000-10-10T13:42:16Z wxhost error:x",
      "2000-10-10T13:42:16Z  error: no source",
      "2000-10-10T13:42:16Z wxhost notice: other level",
      "2000-10-10T13:42:16Z wxhost Error: case",
      "2000-10-10 13:42:16Z wxhost error: other time",
      "2000-10-10T13:42:1xZ wxhost error: not digits",
      "x 2000-10-10T13:42:16Z wxhost error: after text",
  };
  for (const std::string_view line : notLines) EXPECT_EQ(LevelOfLogLine(line), std::nullopt) << line;
}

}  // namespace
