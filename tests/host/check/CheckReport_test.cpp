/*
 * Tests CheckReport: each Add writes one line of a verdict tag, the check's name and its text, and
 * failures are counted. Finish writes a summary line and returns the exit status.
 */
#include "host/check/CheckReport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using host::CheckReport;
using host::Verdict;

TEST(CheckReport, OneLinePerCheckAndASummaryThatGivesTheExitStatus) {
  std::ostringstream out;
  CheckReport report(out);
  report.Add(Verdict::Ok, "address", "https on port 443");
  report.Add(Verdict::Warn, "resolve", "loopback");
  // A list of texts is joined with semicolons on a single line.
  report.Add(Verdict::Fail, "answer", std::vector<std::string>{"a newline after it", "quotes"});
  report.Add(Verdict::Fail, "time", "too slow");
  EXPECT_EQ(report.Failures(), 2u);
  // Any failure gives exit status 1, and the summary counts both failures and warnings.
  EXPECT_EQ(report.Finish("https://h/wxapi.php"), 1);
  EXPECT_EQ(out.str(),
            "ok   address: https on port 443\n"
            "warn resolve: loopback\n"
            "FAIL answer: a newline after it; quotes\n"
            "FAIL time: too slow\n"
            "check failed: the platform's check of https://h/wxapi.php would fail (2 failed checks, "
            "1 warning)\n");
}

TEST(CheckReport, WarningsAloneLetTheCheckPass) {
  std::ostringstream out;
  CheckReport report(out);
  report.Add(Verdict::Ok, "status", "200 OK");
  report.Add(Verdict::Warn, "unsigned", "UNSAFE");
  // Warnings alone still pass, with status 0.
  EXPECT_EQ(report.Finish("http://h/"), 0);
  EXPECT_NE(out.str().find("check passed: the platform's check of http://h/ would succeed (1 warning)\n"),
            std::string::npos)
      << out.str();
}

}  // namespace
