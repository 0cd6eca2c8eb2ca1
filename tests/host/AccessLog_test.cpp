/*
 * Tests FormatAccessLine, which writes one access record as a common log format line (host, two
 * dashes, bracketed UTC time, quoted request line, status, byte count), and EscapeLogText for
 * diagnostic text.
 */
#include "host/base/AccessLog.h"

#include <gtest/gtest.h>

#include "host/base/DiagnosticLog.h"

namespace {

using host::AccessRecord;
using host::FormatAccessLine;

const auto kWhen = std::chrono::system_clock::time_point(std::chrono::seconds(971185336));

TEST(AccessLog, CommonLogFormat) {
  EXPECT_EQ(FormatAccessLine({"127.0.0.1", kWhen, "GET /wxapi.php?a=1 HTTP/1.1", 200, 2326}),
            "127.0.0.1 - - [10/Oct/2000:13:42:16 +0000] \"GET /wxapi.php?a=1 HTTP/1.1\" 200 2326");
  // An empty request line is written as "-", and so is a byte count of zero.
  EXPECT_EQ(FormatAccessLine({"::1", kWhen, "", 400, 0}),
            "::1 - - [10/Oct/2000:13:42:16 +0000] \"-\" 400 -");
}

// Quotes, backslashes, control bytes, DEL and bytes above 0x7F become \xHH in uppercase hex, so a
// request line can neither close its quoted field nor begin a new log line.
TEST(AccessLog, EscapesQuotesControlAndNonAsciiBytesInTheRequestLine) {
  const struct {
    std::string requestLine;
    const char* written;
  } cases[] = {
      {"GET /a\"b HTTP/1.1", "GET /a\\x22b HTTP/1.1"},
      {"GET /a\\b HTTP/1.1", "GET /a\\x5Cb HTTP/1.1"},
      {"GET /a\r\nb HTTP/1.1", "GET /a\\x0D\\x0Ab HTTP/1.1"},
      {"GET /\x1b[31m HTTP/1.1", "GET /\\x1B[31m HTTP/1.1"},
      {"GET /\x7f\xe4 HTTP/1.1", "GET /\\x7F\\xE4 HTTP/1.1"},
      {std::string("GET /\0 HTTP/1.1", 15), "GET /\\x00 HTTP/1.1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatAccessLine({"h", kWhen, c.requestLine, 200, 1}),
              std::string("h - - [10/Oct/2000:13:42:16 +0000] \"") + c.written + "\" 200 1");
}

TEST(DiagnosticLog, EscapesControlCharactersAndBackslashOnly) {
  EXPECT_EQ(wxlog::EscapeLogText("line\r\nforged"), "line\\x0D\\x0Aforged");
  EXPECT_EQ(wxlog::EscapeLogText("tab\tbell\x07 del\x7f"), "tab\\x09bell\\x07 del\\x7F");
  EXPECT_EQ(wxlog::EscapeLogText("back\\slash"), "back\\x5Cslash");
  // Unlike the access log, quotes and UTF-8 bytes pass through unchanged.
  EXPECT_EQ(wxlog::EscapeLogText("quote\" \xE4\xBD\xA0"), "quote\" \xE4\xBD\xA0");
}

}  // namespace
