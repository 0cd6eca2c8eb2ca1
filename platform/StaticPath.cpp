#include "platform/StaticPath.h"

#include <cstddef>

namespace platform {
namespace {

// The length of the well-formed UTF-8 character at the start of `text` (no overlong form, no
// surrogate, nothing beyond U+10FFFF), or 0.
std::size_t CharacterLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned first = byte(0);
  const auto continuation = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
    return byte(i) >= low && byte(i) <= high;
  };
  if (first < 0x80) return 1;
  if (first >= 0xC2 && first <= 0xDF) return continuation(1) ? 2 : 0;
  if (first >= 0xE0 && first <= 0xEF) {
    const unsigned low = first == 0xE0 ? 0xA0 : 0x80, high = first == 0xED ? 0x9F : 0xBF;
    return continuation(1, low, high) && continuation(2) ? 3 : 0;
  }
  if (first >= 0xF0 && first <= 0xF4) {
    const unsigned low = first == 0xF0 ? 0x90 : 0x80, high = first == 0xF4 ? 0x8F : 0xBF;
    return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::string_view StaticFileName(std::string_view path) {
  if (path.size() < 2 || path.front() != '/') return {};
  const std::string_view name = path.substr(1);
  bool nameStart = true;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (nameStart && (c == '.' || c == '/')) return {};
    if (IsControl(c)) return {};
    const std::size_t length = CharacterLength(name.substr(i));
    if (length == 0) return {};
    nameStart = c == '/';
    i += length;
  }
  return nameStart ? std::string_view{} : name;
}

}  // namespace platform
