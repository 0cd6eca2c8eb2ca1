// The access log's time, the HTTP date and the diagnostic log's time, written from one calendar
// breakdown (wxtext/CalendarTime.h).
#include "host/base/TimeFormat.h"

#include <gtest/gtest.h>

#include "wxlog/LogFormat.h"
#include "wxtext/CalendarTime.h"

namespace {

// Expected texts produced independently (Python's datetime in UTC).
TEST(TimeFormat, WritesUtcInEachFormat) {
  const struct {
    long long unixSeconds;
    const char* commonLog;
    const char* http;
    const char* iso;
  } cases[] = {
      {0, "01/Jan/1970:00:00:00 +0000", "Thu, 01 Jan 1970 00:00:00 GMT", "1970-01-01T00:00:00Z"},
      {971185336, "10/Oct/2000:13:42:16 +0000", "Tue, 10 Oct 2000 13:42:16 GMT", "2000-10-10T13:42:16Z"},
      {951782400, "29/Feb/2000:00:00:00 +0000", "Tue, 29 Feb 2000 00:00:00 GMT", "2000-02-29T00:00:00Z"},
      {1709210096, "29/Feb/2024:12:34:56 +0000", "Thu, 29 Feb 2024 12:34:56 GMT", "2024-02-29T12:34:56Z"},
      {4102444799, "31/Dec/2099:23:59:59 +0000", "Thu, 31 Dec 2099 23:59:59 GMT", "2099-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    // A fraction of a second is cut, never rounded up.
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(c.unixSeconds)) +
                      std::chrono::milliseconds(999);
    EXPECT_EQ(host::FormatCommonLogTime(when), c.commonLog);
    wxtext::HttpDateText http;
    EXPECT_EQ(wxtext::FormatHttpDate(c.unixSeconds, http), c.http);
    EXPECT_EQ(wxlog::FormatIsoTime(when), c.iso);
  }
}

}  // namespace
