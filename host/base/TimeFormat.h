// Instants as the access log and the Date header write them, always in UTC (no time-zone database
// and no thread-unsafe C library calls needed).
#pragma once

#include <chrono>
#include <string>

namespace host {

// Common Log Format: "10/Oct/2000:13:55:36 +0000".
std::string FormatCommonLogTime(std::chrono::system_clock::time_point when);
// The HTTP date (wxtext::FormatHttpDate) of now. It changes once a second: each thread keeps the
// last one it formatted.
const std::string& CurrentHttpDate();

}  // namespace host
