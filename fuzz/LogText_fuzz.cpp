// Any bytes as text that a diagnostic quotes: the logged line is valid UTF-8 holding no control,
// bidirectional-control or line-separator character, so that nothing a client sends can end the
// line or change how it reads; read back, every \xHH and \uHHHH in it is an escape and every
// other backslash its own, giving the message exactly; a cut never exceeds its bound and never
// splits a character.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "wxlog/LogFormat.h"

namespace {

// The code points of well-formed UTF-8, or abort.
template <class Visit>
void DecodeOrAbort(std::string_view text, Visit visit) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || i + length > text.size()) std::abort();
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) std::abort();
      cp = (cp << 6) | (next & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) std::abort();
    visit(cp);
    i += length;
  }
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of `count` hex digits at `at`, or -1.
long HexValue(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return -1;
  long value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int digit = Hex(text[at + i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The message of a logged line as it was before it was escaped.
std::string Unescaped(std::string_view logged) {
  std::string text;
  for (std::size_t i = 0; i < logged.size();) {
    const long byte = logged[i] == '\\' && i + 1 < logged.size() && logged[i + 1] == 'x'
                          ? HexValue(logged, i + 2, 2)
                          : -1;
    const long cp = logged[i] == '\\' && i + 1 < logged.size() && logged[i + 1] == 'u'
                        ? HexValue(logged, i + 2, 4)
                        : -1;
    if (byte >= 0) {
      text += static_cast<char>(byte);
      i += 4;
    } else if (cp >= 0) {
      // Only characters below U+0800 and the controls of U+06xx, U+20xx are escaped this way.
      if (cp < 0x800) {
        text += static_cast<char>(0xC0 | (cp >> 6));
        text += static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        text += static_cast<char>(0xE0 | (cp >> 12));
        text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (cp & 0x3F));
      }
      i += 6;
    } else {
      text += logged[i++];
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace wxlog;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t max = size == 0 ? 0 : data[0];
  const std::string cut = CutText(text, max);
  if (cut.size() > text.size() + 40) std::abort();
  const std::string_view prefix = CharacterPrefix(text, max);
  if (prefix.size() > max || text.substr(0, prefix.size()) != prefix) std::abort();
  if (prefix.size() + 3 < std::min(max, text.size())) std::abort();

  const std::string line =
      FormatLogLine(std::chrono::system_clock::time_point{}, "wxhost", Level::Error, cut);
  if (line.empty() || line.back() != '\n') std::abort();
  DecodeOrAbort(std::string_view(line).substr(0, line.size() - 1), [](char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
        (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 || cp == 0x2029)
      std::abort();
  });
  const std::string_view linePrefix = "1970-01-01T00:00:00Z wxhost error: ";
  if (line.compare(0, linePrefix.size(), linePrefix) != 0) std::abort();
  if (Unescaped(std::string_view(line).substr(linePrefix.size(), line.size() - linePrefix.size() - 1)) != cut)
    std::abort();
  // Text that needs no escape comes through unchanged.
  bool plain = true;
  for (const char c : text) plain = plain && c >= 0x20 && c < 0x7F && c != '\\';
  if (plain && EscapeLogText(text) != text) std::abort();
  return 0;
}
