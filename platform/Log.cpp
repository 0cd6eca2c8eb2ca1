#include "platform/Log.h"

#include "wxlog/LogWriter.h"
#include "rtlbase/NeverDestroyed.h"

namespace platform {
namespace {

// Made on first use: the module's load step may log before file-scope objects exist. Never
// destroyed: the unload step logs and flushes, and it may run after the exit handlers
// (module/wxmodule.cpp tells when); FlushLog releases what the writer holds instead.
wxlog::LogWriter& Writer() {
  static rtl::NeverDestroyed<wxlog::LogWriter> writer("wxmodule", kLogLinesPerSecond,
                                                      wxlog::WriteToStandardError);
  return *writer;
}

}  // namespace

void Log(Level level, std::string_view message, const char* file, unsigned line) {
  Writer().Write(level, message, {file, line}, wxlog::LogWriter::Clock::now());
}

void FlushLog() {
  auto& writer = Writer();
  writer.Flush(wxlog::LogWriter::Clock::now());
  writer.Forget();
}

}  // namespace platform
