// One line per answered request, in the Common Log Format, on stdout.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace host {

struct AccessRecord {
  std::string_view remoteAddress;
  std::chrono::system_clock::time_point when;
  std::string_view requestLine;  // "GET /a?b HTTP/1.1"; empty when no request could be read
  unsigned status = 0;
  std::size_t bodyBytes = 0;  // bytes of the response body sent
};

// Pure: `host - - [date] "request line" status bytes`. In the request line, control characters,
// quotes, backslashes and bytes above 0x7E are written as \xHH; a missing request line and an
// empty body are written as "-".
std::string FormatAccessLine(const AccessRecord& record);

// Writes FormatAccessLine and a line break to stdout, flushed, whole lines from any thread.
void WriteAccessLine(const AccessRecord& record);

}  // namespace host
