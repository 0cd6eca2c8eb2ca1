/*
 * Limits diagnostic lines per call site. Write first writes summaries for windows that are over,
 * then emits or counts this line in its site's one-second window; Flush and the destructor write
 * every summary still owed. Output runs while the mutex is held, so it must not write back into
 * this writer.
 */
#include "wxlog/LogWriter.h"

#include <cstdio>

namespace wxlog {
namespace {

// A summary names its kind by the start of the first message of that second.
constexpr std::size_t kLabelBytes = 64;
constexpr auto kWindow = std::chrono::seconds(1);

}  // namespace

LogWriter::LogWriter(std::string source, unsigned linesPerSecond, Output output)
    : source_(std::move(source)), linesPerSecond_(linesPerSecond), output_(std::move(output)) {}

LogWriter::~LogWriter() {
  try {
    Flush(Clock::now());
  } catch (...) {
    // Nothing is left to report a failed log write to.
  }
}

void LogWriter::Write(Level level, std::string_view message, LogSite site, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  FlushLocked(now, false);
  Site& state = sites_[SiteKey{site.file, site.line}];
  // A window restarts on a site's first line, after a second, or when the clock went back.
  if (state.written == 0 || now < state.windowStart || now - state.windowStart >= kWindow) {
    state.level = level;
    state.windowStart = now;
    state.written = 0;
    state.label = CharacterPrefix(message, kLabelBytes);
  }
  // With 3 per second, five writes in one second emit three lines and hold back two.
  if (state.written < linesPerSecond_) {
    ++state.written;
    Emit(now, level, message);
  } else {
    ++state.heldBack;
  }
}

void LogWriter::Flush(Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  FlushLocked(now, true);
}

void LogWriter::Forget() {
  const std::lock_guard lock(mutex_);
  // Swapping with an empty map frees its nodes; counts still held back are dropped without a
  // summary.
  std::map<SiteKey, Site>().swap(sites_);
}

void LogWriter::FlushLocked(Clock::time_point now, bool all) {
  for (auto& [key, site] : sites_)
    if (site.heldBack > 0 && (all || now < site.windowStart || now - site.windowStart >= kWindow))
      WriteSummaryLocked(site, now);
}

void LogWriter::WriteSummaryLocked(Site& site, Clock::time_point now) {
  const std::string summary = site.label + " \u2026 " + std::to_string(site.heldBack) +
                              " more like this in the second from " +
                              FormatIsoTime(site.windowStart);
  site.heldBack = 0;
  Emit(now, site.level, summary);
}

void LogWriter::Emit(Clock::time_point now, Level level, std::string_view message) {
  output_(FormatLogLine(now, source_, level, message));
}

void WriteToStandardError(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace wxlog
