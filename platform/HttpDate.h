// Dates as HTTP clients send them (RFC 9110, section 5.6.7), in UTC, read without the C
// library's time functions (not safe from many threads) or any allocation. They are written by
// wxtext::FormatHttpDate.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// A date in any of the three forms a recipient must take: IMF-fixdate, the obsolete RFC 850
// form ("Sunday, 06-Nov-94 08:49:37 GMT"; a two-digit year 70-99 is 19xx, 00-69 is 20xx) and
// the C library's asctime form ("Sun Nov  6 08:49:37 1994"), as seconds since 1970-01-01 00:00
// UTC. Empty for anything else, a day that does not exist included.
std::optional<std::int64_t> ParseHttpDate(std::string_view text);

}  // namespace platform
