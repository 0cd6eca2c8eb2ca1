#include "platform/Log.h"

#include "platform/LogWriter.h"

namespace platform {
namespace {

// Made on first use: the module's load step may log before file-scope objects exist.
logging::LogWriter& Writer() {
  static logging::LogWriter writer("wxmodule", kLogLinesPerSecond, logging::WriteToStandardError);
  return writer;
}

}  // namespace

void Log(Level level, std::string_view message, const char* file, unsigned line) {
  Writer().Write(level, message, {file, line}, logging::LogWriter::Clock::now());
}

void FlushLog() { Writer().Flush(logging::LogWriter::Clock::now()); }

}  // namespace platform
