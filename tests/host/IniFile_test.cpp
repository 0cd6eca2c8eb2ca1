/*
 * Tests host::FindIniValue on settings text written in many ways, and that host::ReadWholeFile
 * throws rtl::Exception for a path that does not exist.
 */
#include "host/IniFile.h"

#include <gtest/gtest.h>

#include <optional>

#include "rtl/SysUtils.h"

namespace {

using host::FindIniValue;

// Per the cases, section and key names match without regard to case or surrounding blanks,
// balanced quotes are stripped, a line whose first non-blank is ; is skipped, the first of
// repeated keys wins, and an empty value is an empty string, not nullopt.
TEST(IniFile, FindsTheTokenTheWayTheSettingsFileIsWritten) {
  const struct {
    const char* text;
    std::optional<std::string> token;
  } cases[] = {
      {"[WX]\nToken=abc\n", "abc"},
      {"[wx]\ntoken=abc", "abc"},
      {"  [ Wx ]  \r\n  TOKEN  =  abc  \r\n", "abc"},
      {"\xEF\xBB\xBF[WX]\nToken=abc\n", "abc"},
      {"[WX]\nToken=\"quoted value\"\n", "quoted value"},
      {"[WX]\nToken='single'\n", "single"},
      {"[WX]\nToken=\"unbalanced\n", "\"unbalanced"},
      {"[WX]\nToken=a=b;c\n", "a=b;c"},
      {"[WX]\n; Token=commented\nToken=real\n", "real"},
      {"[WX]\n;Token=commented\n", std::nullopt},
      {"[DB]\nToken=wrong\n[WX]\nToken=right\n", "right"},
      {"[WX]\nToken=first\nToken=second\n", "first"},
      {"[WX]\nOther=1\n[DB]\nToken=wrong\n", std::nullopt},
      {"Token=outside\n[WX]\n", std::nullopt},
      {"[WX]\nToken=\n", ""},
      {"[WX]\nTokenX=1\nXToken=2\n", std::nullopt},
      {"[WXX]\nToken=1\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(FindIniValue(c.text, "WX", "Token"), c.token) << c.text;
}

TEST(IniFile, MissingFileIsAnError) {
  EXPECT_THROW(host::ReadWholeFile("/nonexistent/app.cfg"), rtl::Exception);
}

}  // namespace
