#include "host/base/TimeFormat.h"

#include <array>
#include <cstdio>

#include "wxlog/LogFormat.h"

namespace host {
namespace {

constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

struct CivilTime {
  int year;
  unsigned month;  // 1..12
  unsigned day;
  unsigned weekday;  // 0 = Sunday
  long long hour, minute, second;
};

CivilTime ToCivil(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(when);
  const auto days = floor<std::chrono::days>(seconds);
  const year_month_day date{days};
  const hh_mm_ss<std::chrono::seconds> time{seconds - days};
  return {static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day()), weekday{days}.c_encoding(),
          time.hours().count(), time.minutes().count(), time.seconds().count()};
}

// Into `out`, whose memory is reused: the date of every response costs no allocation.
void WriteHttpDate(std::chrono::system_clock::time_point when, std::string& out) {
  const CivilTime t = ToCivil(when);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02u %s %04d %02lld:%02lld:%02lld GMT", kWeekdays[t.weekday],
                t.day, kMonths[t.month - 1], t.year, t.hour, t.minute, t.second);
  out.assign(text);
}

}  // namespace

std::string FormatCommonLogTime(std::chrono::system_clock::time_point when) {
  const CivilTime t = ToCivil(when);
  char text[40];
  std::snprintf(text, sizeof text, "%02u/%s/%04d:%02lld:%02lld:%02lld +0000", t.day,
                kMonths[t.month - 1], t.year, t.hour, t.minute, t.second);
  return text;
}

std::string FormatHttpDate(std::chrono::system_clock::time_point when) {
  std::string text;
  WriteHttpDate(when, text);
  return text;
}

const std::string& CurrentHttpDate() {
  thread_local std::chrono::system_clock::time_point formattedSecond{};
  thread_local std::string formatted;
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  if (now != formattedSecond || formatted.empty()) {
    WriteHttpDate(now, formatted);
    formattedSecond = now;
  }
  return formatted;
}

std::string FormatIsoTime(std::chrono::system_clock::time_point when) {
  return platform::logging::FormatIsoTime(when);  // the diagnostic log's, one format for both
}

}  // namespace host
