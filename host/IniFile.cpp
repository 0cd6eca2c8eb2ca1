/*
 * Finds a key's value in INI text by one pass over its lines, and reads a whole file into a string
 * for it. Each section header sets or clears a single inSection flag, and key lines count only
 * while it is set.
 */
#include "host/IniFile.h"

#include <fstream>
#include <sstream>

#include "rtl/SysUtils.h"

namespace host {
namespace {

// Carriage returns are trimmed too, so CRLF lines match as LF ones do.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view StripQuotes(std::string_view value) {
  // A lone quote character, or mismatched quotes, is kept as it is.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

std::optional<std::string> FindIniValue(std::string_view text, std::string_view section,
                                        std::string_view key) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  bool inSection = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    // Without a further newline, find gives npos, the line takes the rest and text empties, ending
    // the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      // A header missing ']' clears the flag; "[ wx ]" matches section "WX" after trimming and
      // folding case.
      inSection = close != std::string_view::npos &&
                  EqualsIgnoringCase(Trim(line.substr(1, close - 1)), section);
      continue;
    }
    if (!inSection) continue;
    // Only the first '=' splits, so "Token=a=b" yields "a=b".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (EqualsIgnoringCase(Trim(line.substr(0, eq)), key))
      return std::string(StripQuotes(Trim(line.substr(eq + 1))));
  }
  return std::nullopt;
}

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw rtl::Exception("cannot open " + path.string());
  std::ostringstream contents;
  contents << in.rdbuf();
  if (in.bad()) throw rtl::Exception("cannot read " + path.string());
  return std::move(contents).str();
}

}  // namespace host
