#include "platform/Log.h"

#include <cstdio>
#include <mutex>

#include "rtl/TextConversion.h"

namespace platform {

std::string EscapeForLog(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const bool validUtf8 = rtl::Utf8DecodeStrict(text).has_value();
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || byte == '\\' || (byte >= 0x80 && !validUtf8)) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

void LogError(std::string_view message) {
  static std::mutex mutex;
  const std::string line = "wxmodule: " + EscapeForLog(message) + "\n";
  std::lock_guard lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace platform
