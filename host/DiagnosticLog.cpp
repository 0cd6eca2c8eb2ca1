/*
 * Writes each message as one timestamped line to stderr, escaping chosen bytes first; a single
 * function-local mutex serializes the writes, so lines written here from different threads do not
 * interleave.
 */
#include "host/DiagnosticLog.h"

#include <chrono>
#include <cstdio>
#include <mutex>

#include "host/TimeFormat.h"

namespace host {
namespace {

std::mutex& StderrMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::string EscapeBytes(std::string_view text, bool (*mustEscape)(unsigned char)) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (mustEscape(byte)) {
      escaped += "\\x";
      // High nibble first, then low: byte 0x1B becomes \x1B.
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0xF];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string EscapeForLog(std::string_view text) {
  return EscapeBytes(text,
                     [](unsigned char byte) { return byte < 0x20 || byte == 0x7F || byte == '\\'; });
}

void LogDiagnostic(std::string_view message) {
  // The line is built before the lock is taken, so formatting does not hold other threads up.
  const std::string line = FormatIsoTime(std::chrono::system_clock::now()) + " wxhost: " +
                           EscapeForLog(message) + "\n";
  const std::lock_guard lock(StderrMutex());
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace host
