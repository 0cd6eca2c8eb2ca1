/*
 * Formats instants in UTC from whole Unix seconds through wxtext's calendar conversion, once for
 * the Common Log Format and once, cached per thread and refreshed when the second changes, for the
 * HTTP date.
 */
#include "host/base/TimeFormat.h"

#include <cstdio>

#include "wxtext/CalendarTime.h"

namespace host {
namespace {

// floor rounds toward the past, so an instant half a second before the epoch gives -1, not 0.
std::int64_t UnixSeconds(std::chrono::system_clock::time_point when) {
  return std::chrono::floor<std::chrono::seconds>(when).time_since_epoch().count();
}

}  // namespace

std::string FormatCommonLogTime(std::chrono::system_clock::time_point when) {
  const wxtext::CalendarTime t = wxtext::CalendarTimeOf(UnixSeconds(when));
  char text[40];
  // t.month counts from 1 and the month-name table from 0; %.3s writes at most three letters of
  // the name.
  std::snprintf(text, sizeof text, "%02u/%.3s/%04d:%02u:%02u:%02u +0000", t.day,
                wxtext::kMonthNames[t.month - 1].data(), static_cast<int>(t.year), t.hour, t.minute,
                t.second);
  return text;
}

const std::string& CurrentHttpDate() {
  thread_local std::chrono::system_clock::time_point formattedSecond{};
  thread_local std::string formatted;
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  // The empty test catches a first call made in the very second that formattedSecond starts at,
  // where the two instants would already be equal.
  if (now != formattedSecond || formatted.empty()) {
    // Into memory the thread keeps: the date of every response costs no allocation.
    wxtext::HttpDateText text;
    formatted.assign(wxtext::FormatHttpDate(UnixSeconds(now), text));
    formattedSecond = now;
  }
  // The reference is to this thread's own string: it stays valid on this thread, but a call in a
  // later second rewrites it.
  return formatted;
}

}  // namespace host
