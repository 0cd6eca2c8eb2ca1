// The module's diagnostic log: lines of the shared format (LogFormat.h) on standard error, with
// the source "wxmodule", limited per place in the code (LogWriter.h).
#pragma once

#include <cstddef>
#include <string_view>

#include "wxlog/LogFormat.h"

namespace platform {

using wxlog::Level;

// Lines a second from one place in the module's code; beyond, they are counted and summarised.
inline constexpr unsigned kLogLinesPerSecond = 10;
// Bytes of text from a client (a user agent) that one diagnostic quotes.
inline constexpr std::size_t kLoggedClientTextBytes = 256;
// Bytes of an error's message that the entry points log; the message may quote a client's text
// (the unknown-browser error quotes its user agent), and the host is given it whole.
inline constexpr std::size_t kLoggedErrorMessageBytes = 1024;

// Writes one line; safe from many threads. Locks only when it writes or counts a line. The
// place of the call (the default arguments) is what the lines are limited by.
void Log(Level level, std::string_view message, const char* file = __builtin_FILE(),
         unsigned line = __builtin_LINE());
inline void LogError(std::string_view message, const char* file = __builtin_FILE(),
                     unsigned line = __builtin_LINE()) {
  Log(Level::Error, message, file, line);
}
inline void LogWarning(std::string_view message, const char* file = __builtin_FILE(),
                       unsigned line = __builtin_LINE()) {
  Log(Level::Warning, message, file, line);
}

// Writes the summaries of lines held back so far and releases the log's records (when the
// module is unloaded).
void FlushLog();

}  // namespace platform
