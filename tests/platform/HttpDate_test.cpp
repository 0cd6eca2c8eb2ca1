#include "platform/HttpDate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "wxtext/CalendarTime.h"

namespace {

using platform::ParseHttpDate;
using wxtext::FormatHttpDate;
using wxtext::HttpDateText;

std::string Format(std::int64_t seconds) {
  HttpDateText text;
  return std::string(FormatHttpDate(seconds, text));
}

TEST(HttpDate, FormatWritesImfFixdate) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {784'111'777, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {951'782'400, "Tue, 29 Feb 2000 00:00:00 GMT"},
      {1'700'000'000, "Tue, 14 Nov 2023 22:13:20 GMT"},
      {4'102'444'799, "Thu, 31 Dec 2099 23:59:59 GMT"},
      {253'402'300'799, "Fri, 31 Dec 9999 23:59:59 GMT"},
      // Beyond what four digits write: the nearest date that they do.
      {-1, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {INT64_MIN, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {INT64_MAX, "Fri, 31 Dec 9999 23:59:59 GMT"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(Format(seconds), text) << seconds;
}

TEST(HttpDate, ParseTakesTheThreeFormsAndNothingElse) {
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784'111'777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784'111'777},
      {"Sun Nov  6 08:49:37 1994", 784'111'777},
      {"Sun Nov 16 08:49:37 1994", 784'975'777},
      {"Thursday, 01-Jan-70 00:00:00 GMT", 0},
      {"Tuesday, 01-Jan-69 00:00:00 GMT", 3'124'224'000},  // 2069
      {"Thu, 29 Feb 2024 12:00:00 GMT", 1'709'208'000},
      // The day of the week is not checked against the date.
      {"Mon, 06 Nov 1994 08:49:37 GMT", 784'111'777},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"sun, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
      {" Sun, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37", std::nullopt},
      {"Sun, 06 Nov 1994 8:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
      {"Sat, 29 Feb 2025 00:00:00 GMT", std::nullopt},
      {"Sun, 31 Apr 1994 00:00:00 GMT", std::nullopt},
      {"Sun, 00 Nov 1994 00:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT, Mon, 07 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov +994 08:49:37 GMT", std::nullopt},
      {"Sun Nov 06 08:49:37 1994 GMT", std::nullopt},
      {"Sun Nov 6 08:49:37 1994", std::nullopt},
      {"1994-11-06T08:49:37Z", std::nullopt},
      {"784111777", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, seconds] : cases) EXPECT_EQ(ParseHttpDate(text), seconds) << text;
}

TEST(HttpDate, ParseReadsBackWhatFormatWrites) {
  for (std::int64_t seconds = 0; seconds < 4'200'000'000; seconds += 86'400 * 37 + 3'607)
    ASSERT_EQ(ParseHttpDate(Format(seconds)), seconds) << Format(seconds);
}

}  // namespace
