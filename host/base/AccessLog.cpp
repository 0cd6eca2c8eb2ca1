/*
 * Formats access records as Common Log Format lines and writes them to stdout. FormatAccessLine
 * builds the text without side effects. WriteAccessLine adds the line break and writes under one
 * mutex.
 */
#include "host/base/AccessLog.h"

#include <cstdio>
#include <mutex>

#include "host/base/DiagnosticLog.h"
#include "host/base/TimeFormat.h"

namespace host {
namespace {

// The request line sits between quotes in the log, so quotes and every byte outside printable
// ASCII are escaped too.
std::string EscapeRequestLine(std::string_view text) {
  return EscapeBytes(text, [](unsigned char byte) {
    // Bytes below 0x20 and above 0x7E cover control characters and every non-ASCII byte, so the
    // quoted field stays one printable line.
    return byte < 0x20 || byte > 0x7E || byte == '"' || byte == '\\';
  });
}

}  // namespace

std::string FormatAccessLine(const AccessRecord& record) {
  std::string line;
  // 96 bytes leaves room for the address, the date and the numbers, so most lines are built
  // without growing.
  line.reserve(96 + record.requestLine.size());
  line += record.remoteAddress.empty() ? std::string_view("-") : record.remoteAddress;
  line += " - - [";
  line += FormatCommonLogTime(record.when);
  line += "] \"";
  line += record.requestLine.empty() ? std::string("-") : EscapeRequestLine(record.requestLine);
  line += "\" ";
  line += std::to_string(record.status);
  line += ' ';
  line += record.bodyBytes == 0 ? std::string("-") : std::to_string(record.bodyBytes);
  return line;
}

void WriteAccessLine(const AccessRecord& record) {
  static std::mutex mutex;
  // The line is formatted before the lock is taken, so the lock is held only for the write and
  // flush.
  const std::string line = FormatAccessLine(record) + "\n";
  const std::lock_guard lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace host
