#include "wxlog/LogFormat.h"

#include <cstdio>

#include "wxtext/CalendarTime.h"
#include "wxtext/HexDigit.h"
#include "wxtext/Utf8Sequence.h"

namespace wxlog {
namespace {

// Characters that are valid text but change how the line reads: C1 controls (a terminal may act
// on them; U+0085 is a line break), the bidirectional controls, which reorder what follows them
// on screen, and Unicode's own line and paragraph breaks.
bool IsDisguisingCharacter(char32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 ||
         cp == 0x2029;
}

void AppendByteEscape(std::string& out, unsigned char byte) {
  out += "\\x";
  out += wxtext::UpperHexDigit(byte >> 4);
  out += wxtext::UpperHexDigit(byte);
}

// "2000-10-10T13:55:36Z": digits where FormatIsoTime puts digits, its separators elsewhere.
bool IsIsoTime(std::string_view text) {
  constexpr std::string_view kShape = "0000-00-00T00:00:00Z";
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) return false;
  }
  return true;
}

void AppendCodePointEscape(std::string& out, char32_t cp) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += wxtext::UpperHexDigit(cp >> shift);
}

}  // namespace

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::Error:
      return "error";
    case Level::Warning:
      return "warning";
    case Level::Info:
      return "info";
  }
  return "error";
}

namespace {

// Whether `rest` begins as an escape of this format does, after its backslash: x and two hex
// digits, or u and four.
bool ReadsAsEscape(std::string_view rest) {
  const auto hexDigits = [rest](std::size_t count) {
    if (rest.size() < 1 + count) return false;
    for (std::size_t i = 1; i <= count; ++i)
      if (wxtext::HexDigitValue(rest[i]) < 0) return false;
    return true;
  };
  return (rest.starts_with('x') && hexDigits(2)) || (rest.starts_with('u') && hexDigits(4));
}

enum class Backslashes { Always, WhereAmbiguous };

std::string Escape(std::string_view text, Backslashes backslashes) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    const wxtext::Utf8Sequence sequence = wxtext::Utf8SequenceAt(text, pos);
    const std::size_t length = sequence.length;
    const bool escapedBackslash =
        byte == '\\' &&
        (backslashes == Backslashes::Always || ReadsAsEscape(text.substr(pos + 1)));
    if (length == 0 || byte < 0x20 || byte == 0x7F || escapedBackslash) {
      AppendByteEscape(out, byte);
      ++pos;
    } else if (IsDisguisingCharacter(sequence.codePoint)) {
      AppendCodePointEscape(out, sequence.codePoint);
      pos += length;
    } else {
      out.append(text, pos, length);
      pos += length;
    }
  }
  return out;
}

}  // namespace

std::string EscapeLogText(std::string_view text) { return Escape(text, Backslashes::Always); }

std::string EscapeLogMessage(std::string_view message) {
  return Escape(message, Backslashes::WhereAmbiguous);
}

std::string_view CharacterPrefix(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t end = maxBytes;
  // Back to the start of a character that the cut would split: at most three bytes back, as a
  // UTF-8 character has at most three continuation bytes.
  for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;
       ++back)
    --end;
  return text.substr(0, end);
}

std::string CutText(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  std::string out(CharacterPrefix(text, maxBytes));
  out += "[cut: ";
  out += std::to_string(text.size());
  out += " bytes in all]";
  return out;
}

std::string FormatIsoTime(std::chrono::system_clock::time_point when) {
  const wxtext::CalendarTime t = wxtext::CalendarTimeOf(
      std::chrono::floor<std::chrono::seconds>(when).time_since_epoch().count());
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02uZ", static_cast<int>(t.year),
                t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

std::string FormatLogLine(std::chrono::system_clock::time_point when, std::string_view source,
                          Level level, std::string_view message) {
  std::string line = FormatIsoTime(when);
  line += ' ';
  line += source;
  line += ' ';
  line += LevelName(level);
  line += ": ";
  line += EscapeLogMessage(message);
  line += '\n';
  return line;
}

std::optional<Level> LevelOfLogLine(std::string_view line) {
  const std::size_t timeEnd = line.find(' ');
  if (timeEnd == std::string_view::npos || !IsIsoTime(line.substr(0, timeEnd))) return std::nullopt;
  const std::size_t sourceEnd = line.find(' ', timeEnd + 1);
  if (sourceEnd == std::string_view::npos || sourceEnd == timeEnd + 1) return std::nullopt;
  const std::string_view rest = line.substr(sourceEnd + 1);
  for (const Level level : {Level::Error, Level::Warning, Level::Info}) {
    const std::string_view name = LevelName(level);
    if (rest.size() >= name.size() + 2 && rest.starts_with(name) &&
        rest.substr(name.size(), 2) == ": ")
      return level;
  }
  return std::nullopt;
}

}  // namespace wxlog
