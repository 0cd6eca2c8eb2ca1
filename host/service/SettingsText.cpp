/*
 * Builds the text of a new settings file. TokenFromRandomBytes turns 16 bytes into 32 lowercase
 * hex digits. SettingsWithToken copies the compiled-in example line by line, putting `lineEnd`
 * after each line and the token after its one empty "Token=" line.
 */
#include "host/service/SettingsText.h"

#include <stdexcept>

#include "wxtext/HexDigit.h"

extern const char kSettingsExample[];  // app.cfg.example, embedded by the build

namespace host {

std::string TokenFromRandomBytes(std::span<const std::uint8_t, kTokenRandomBytes> bytes) {
  std::string token;
  token.reserve(2 * bytes.size());
  wxtext::AppendLowerHex(bytes, token);
  return token;
}

std::string SettingsWithToken(std::string_view example, std::string_view token,
                              std::string_view lineEnd) {
  constexpr std::string_view kEmptyToken = "Token=";
  std::string text;
  text.reserve(example.size() + token.size() + example.size() / 16);
  std::size_t filled = 0;
  while (!example.empty()) {
    const std::size_t end = example.find('\n');
    std::string_view line = example.substr(0, end);
    // A CRLF example gives the same output as an LF one, and "Token=\r" still counts as the empty
    // line.
    if (line.ends_with('\r')) line.remove_suffix(1);
    text += line;
    if (line == kEmptyToken) {
      text += token;
      ++filled;
    }
    // An example ending in '\n' leaves an empty view and ends the loop with lineEnd already
    // written; one without a final newline breaks here with no lineEnd after its last line.
    if (end == std::string_view::npos) break;
    text += lineEnd;
    example.remove_prefix(end + 1);
  }
  if (filled != 1)
    throw std::logic_error("app.cfg.example has " + std::to_string(filled) +
                           " empty Token= lines instead of one");
  return text;
}

std::string_view SettingsExample() { return kSettingsExample; }

}  // namespace host
