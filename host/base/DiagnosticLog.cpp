/*
 * Sends diagnostics through one rate-limited LogWriter that writes to stderr and is shared by the
 * whole process. It also supplies the escaping and cutting helpers that other log code applies to
 * text from clients or the module.
 */
#include "host/base/DiagnosticLog.h"

#include "host/base/Limits.h"
#include "wxlog/LogWriter.h"
#include "wxtext/HexDigit.h"

namespace host {
namespace {

using wxlog::LogWriter;

// Made on first use and kept to the end of the process, when it writes the summaries it still owes.
LogWriter& Writer() {
  // A function-local static is constructed once, even when the first calls come from several
  // threads at once.
  static LogWriter writer("wxhost", kMaxLogLinesPerSecond, wxlog::WriteToStandardError);
  return writer;
}

}  // namespace

std::string EscapeBytes(std::string_view text, bool (*mustEscape)(unsigned char)) {
  std::string escaped;
  // Only the unescaped size is reserved; each escaped byte grows to four characters, so text that
  // needs escaping makes the string grow again.
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (mustEscape(byte)) {
      // For example, a line feed (0x0A) becomes the four characters \x0A.
      escaped += "\\x";
      escaped += wxtext::UpperHexDigit(byte >> 4);
      escaped += wxtext::UpperHexDigit(byte);
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string ClientText(std::string_view text) {
  return wxlog::CutText(text, kMaxLoggedClientBytes);
}

void LogDiagnostic(Level level, std::string_view message, const char* file, unsigned line) {
  // The file and line become the key the writer uses to limit lines per place in the code.
  Writer().Write(level, message, {file, line}, LogWriter::Clock::now());
}

void LogDiagnostic(std::string_view message, const char* file, unsigned line) {
  // The caller's file and line are passed on, so the limit counts the caller's place and not this
  // forwarding call.
  LogDiagnostic(Level::Error, message, file, line);
}

void FlushDiagnostics() { Writer().Flush(LogWriter::Clock::now()); }

}  // namespace host
