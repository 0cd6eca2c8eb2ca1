#include "host/check/PrintableExcerpt.h"

#include "wxlog/LogFormat.h"

namespace host {

std::string PrintableExcerpt(std::string_view text, std::size_t maxBytes) {
  const std::string_view excerpt = wxlog::CharacterPrefix(text, maxBytes);
  std::string result;
  // Every backslash is escaped already, so the escape of the quote cannot be mistaken for the
  // text.
  for (const char c : wxlog::EscapeLogText(excerpt)) {
    if (c == '"')
      result += "\\x22";
    else
      result += c;
  }
  if (excerpt.size() < text.size()) result += "...";
  return result;
}

}  // namespace host
