// A diagnostic log in the one format (LogFormat.h) that no flood can multiply: lines written from
// one place in the code are limited per second, and those held back are counted and written as
// one summary line,
//
//   ... error: the module failed to serve GET /x: ... ... 4213 more like this in the second from
//   2026-12-12T20:49:51Z
//
// once that second is over and the log is next written to, or when it is flushed. Nothing is
// locked until a line is to be written or counted.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>

#include "wxlog/LogFormat.h"

namespace wxlog {

// A place in the code that writes diagnostics, as the compiler names a call's place
// (__builtin_FILE, __builtin_LINE as default arguments: std::source_location is not in every
// compiler this builds with).
struct LogSite {
  const char* file;
  unsigned line;
};

class LogWriter {
 public:
  using Clock = std::chrono::system_clock;
  // Receives whole lines, one call each, line break included.
  using Output = std::function<void(std::string_view line)>;

  // Lines from one place beyond linesPerSecond in a second are held back and counted.
  LogWriter(std::string source, unsigned linesPerSecond, Output output);
  // Writes the summaries still owed.
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // `site` is the place in the code that writes the message: lines are limited per place, so
  // that messages which differ only in what a client sent count as one kind.
  void Write(Level level, std::string_view message, LogSite site, Clock::time_point now);
  // Writes a summary for every kind of line held back so far, whether or not its second is over.
  void Flush(Clock::time_point now);
  // Drops the record of every place written from (its memory too); writing goes on afresh.
  void Forget();

 private:
  using SiteKey = std::tuple<const char*, unsigned>;
  struct Site {
    Level level = Level::Error;
    Clock::time_point windowStart{};
    unsigned written = 0;     // lines written in the current second
    std::size_t heldBack = 0;  // lines counted instead of written in it
    std::string label;        // the start of the second's first message, for its summary
  };

  void Emit(Clock::time_point now, Level level, std::string_view message);
  void WriteSummaryLocked(Site& site, Clock::time_point now);
  void FlushLocked(Clock::time_point now, bool all);

  const std::string source_;
  const unsigned linesPerSecond_;
  const Output output_;
  std::mutex mutex_;
  std::map<SiteKey, Site> sites_;
};

// Writes each line to stderr and flushes it: a whole line per call, as the C library writes one
// call's bytes to the stream together.
void WriteToStandardError(std::string_view line);

}  // namespace wxlog
