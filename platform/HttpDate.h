// Dates as HTTP writes them (RFC 9110, section 5.6.7), in UTC, without the C library's time
// functions (not safe from many threads) or any allocation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// Room for one written date: "Sun, 06 Nov 1994 08:49:37 GMT" has 29 characters.
using HttpDateText = std::array<char, 32>;

// The date of `unixSeconds` (seconds since 1970-01-01 00:00 UTC) in the preferred form
// (IMF-fixdate), written into `text`; dates before 1970 or after 9999 are written as the nearest
// of the two.
std::string_view FormatHttpDate(std::int64_t unixSeconds, HttpDateText& text);

// A date in any of the three forms a recipient must take: IMF-fixdate, the obsolete RFC 850
// form ("Sunday, 06-Nov-94 08:49:37 GMT"; a two-digit year 70-99 is 19xx, 00-69 is 20xx) and
// the C library's asctime form ("Sun Nov  6 08:49:37 1994"), as seconds since 1970-01-01 00:00
// UTC. Empty for anything else, a day that does not exist included.
std::optional<std::int64_t> ParseHttpDate(std::string_view text);

}  // namespace platform
