// Instants as calendar text, in UTC, without the C library's time functions (not safe from many
// threads) or any allocation: the module's and wxhost's HTTP dates and log times are written
// from one breakdown.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace wxtext {

inline constexpr std::array<std::string_view, 12> kMonthNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
inline constexpr std::array<std::string_view, 7> kWeekdayNames = {"Sun", "Mon", "Tue", "Wed",
                                                                  "Thu", "Fri", "Sat"};

struct CalendarTime {
  std::int64_t year;
  unsigned month;    // 1..12
  unsigned day;      // 1..31
  unsigned weekday;  // 0 = Sunday
  unsigned hour, minute, second;
};

// The UTC calendar time of `unixSeconds` (seconds since 1970-01-01 00:00 UTC).
CalendarTime CalendarTimeOf(std::int64_t unixSeconds);

// Room for one written date: "Sun, 06 Nov 1994 08:49:37 GMT" has 29 characters.
using HttpDateText = std::array<char, 32>;

// The date of `unixSeconds` in HTTP's preferred form (IMF-fixdate, RFC 9110, section 5.6.7),
// written into `text`; dates before 1970 or after 9999 are written as the nearest of the two.
std::string_view FormatHttpDate(std::int64_t unixSeconds, HttpDateText& text);

}  // namespace wxtext
