/*
 * Decodes the file's bytes into UTF-8 once, in FromBytes, and answers each Value call by scanning
 * that text line by line from the top. Read caps how much it loads, then hands the bytes to
 * FromBytes. Both of its failure paths return a default object, whose empty text makes every
 * lookup return none. Value keeps only a flag for whether the current section is the wanted one,
 * so nothing is cached between calls.
 */
#include "host/message/SettingsFile.h"

#include <fstream>

#include "host/base/Limits.h"
#include "wxtext/AsciiCase.h"
#include "wxtext/Utf8Sequence.h"

namespace host::message {
namespace {

// CR and LF are not blanks here because lines are split on them before trimming.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A value of "abc" or 'abc' loses its quotes. A value of "abc' keeps both quotes. A lone quote
// stays as it is, since two characters are needed.
std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && value.front() == value.back() &&
      (value.front() == '"' || value.front() == '\''))
    return value.substr(1, value.size() - 2);
  return value;
}

// UTF-16 as UTF-8; a lone surrogate or a cut last unit becomes U+FFFD.
std::string FromUtf16(std::string_view bytes, bool bigEndian) {
  std::string text;
  const auto unitAt = [&](std::size_t i) -> char32_t {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (static_cast<char32_t>(first) << 8) | second
                     : (static_cast<char32_t>(second) << 8) | first;
  };
  std::size_t i = 0;
  // Reads two bytes per unit. A final odd byte is left for the check after the loop.
  for (; i + 1 < bytes.size(); i += 2) {
    char32_t unit = unitAt(i);
    // A high surrogate followed by a low one forms one code point. For example, D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t low = unitAt(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        wxtext::AppendUtf8Sequence(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), text);
        i += 2;
        continue;
      }
    }
    // A surrogate not consumed as a pair above is unpaired and becomes U+FFFD.
    if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
    wxtext::AppendUtf8Sequence(unit, text);
  }
  if (i < bytes.size()) wxtext::AppendUtf8Sequence(0xFFFD, text);
  return text;
}

}  // namespace

SettingsFile SettingsFile::FromBytes(std::string_view bytes) {
  SettingsFile file;
  // Only the byte-order mark decides the encoding. Bytes without one are kept as they are and
  // taken to be UTF-8.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
    file.text_ = bytes.substr(3);
  else if (bytes.substr(0, 2) == "\xFF\xFE")
    file.text_ = FromUtf16(bytes.substr(2), false);
  else if (bytes.substr(0, 2) == "\xFE\xFF")
    file.text_ = FromUtf16(bytes.substr(2), true);
  else
    file.text_ = bytes;
  return file;
}

SettingsFile SettingsFile::Read(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  // One byte beyond the limit is requested so that an oversized file shows up as a longer read.
  std::string bytes(kMaxSettingsFileBytes + 1, '\0');
  if (stream) stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A short file sets eof and fail, which is accepted. A stream that never opened, or any failure
  // before eof, reads as empty.
  if (stream.bad() || (!stream && !stream.eof())) return SettingsFile();
  bytes.resize(static_cast<std::size_t>(stream.gcount()));
  if (bytes.size() > kMaxSettingsFileBytes) return SettingsFile();
  return FromBytes(bytes);
}

std::optional<std::string> SettingsFile::Value(std::string_view section,
                                               std::string_view key) const {
  std::string_view rest = text_;
  bool inWantedSection = false;
  while (!rest.empty()) {
    // With CR LF, the LF is read as an empty line of its own and skipped.
    const std::size_t end = rest.find_first_of("\r\n");
    std::string_view line = Trim(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.empty() || line.front() == ';') continue;
    // A '[' line without ']' is not a header; it falls through and may still be read as a key
    // line.
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      if (close != std::string_view::npos) {
        // Only the first section of that name counts: its end ends the search.
        if (inWantedSection) return std::nullopt;
        inWantedSection = wxtext::EqualsIgnoringAsciiCase(Trim(line.substr(1, close - 1)), section);
        continue;
      }
    }
    if (!inWantedSection) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    // The first matching key in the section is returned, so later duplicates are never seen.
    if (wxtext::EqualsIgnoringAsciiCase(Trim(line.substr(0, equals)), key))
      return std::string(Unquote(Trim(line.substr(equals + 1))));
  }
  return std::nullopt;
}

std::filesystem::path SettingsFileBeside(const std::filesystem::path& modulePath) {
  return modulePath.parent_path() / "app.cfg";
}

}  // namespace host::message
