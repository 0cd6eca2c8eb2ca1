/*
 * Breaks seconds since the Unix epoch into a UTC calendar date using std::chrono's civil-calendar
 * types. FormatHttpDate clamps its input to the years four digits can write, then formats through
 * CalendarTimeOf into a caller-owned fixed buffer.
 */
#include "wxtext/CalendarTime.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace wxtext {
namespace {

// 1970-01-01 00:00:00 and 9999-12-31 23:59:59 UTC: the times worth writing as an HTTP date, in
// the years that four digits write.
constexpr std::int64_t kFirstWritable = 0;
constexpr std::int64_t kLastWritable = 253'402'300'799;

}  // namespace

CalendarTime CalendarTimeOf(std::int64_t unixSeconds) {
  using namespace std::chrono;
  const sys_seconds when{seconds{unixSeconds}};
  // floor, not a plain cast, keeps times before 1970 on the preceding day, so the time of day
  // stays within 0 to 86399 seconds.
  const auto days = floor<std::chrono::days>(when);
  const year_month_day date{days};
  const hh_mm_ss<seconds> time{when - days};
  return {static_cast<int>(date.year()),
          static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day()),
          weekday{days}.c_encoding(),
          static_cast<unsigned>(time.hours().count()),
          static_cast<unsigned>(time.minutes().count()),
          static_cast<unsigned>(time.seconds().count())};
}

std::string_view FormatHttpDate(std::int64_t unixSeconds, HttpDateText& text) {
  // Clamping fixes the output at 29 characters: -5 becomes 0, which is written as "Thu, 01 Jan
  // 1970 00:00:00 GMT".
  const CalendarTime t = CalendarTimeOf(std::clamp(unixSeconds, kFirstWritable, kLastWritable));
  const int length =
      std::snprintf(text.data(), text.size(), "%.3s, %02u %.3s %04d %02u:%02u:%02u GMT",
                    kWeekdayNames[t.weekday].data(), t.day, kMonthNames[t.month - 1].data(),
                    static_cast<int>(t.year), t.hour, t.minute, t.second);
  // snprintf's returned length is the text written, since 29 characters and the terminator fit in
  // the 32-char buffer.
  return {text.data(), static_cast<std::size_t>(length)};
}

}  // namespace wxtext
