// Why a reader of our own and not a library: the INI parser that the distribution ships
// (inih) is built with a 200-character line limit, which would silently cut long connection
// strings, and it follows its own rules for comments and quotes rather than the Windows ones
// that the settings file was written for. This reader has no line-length limit.
#include "os/posix/ProfileParser.h"

#include <unicode/uchar.h>

#include "rtlbase/TextConversion.h"

namespace os {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f';
}

std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool StartsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string text;
  text.reserve(bytes.size() / 2 + 1);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    text += bigEndian ? static_cast<char16_t>((first << 8) | second)
                      : static_cast<char16_t>((second << 8) | first);
  }
  if (bytes.size() % 2 != 0) text += kReplacement;  // a file cut in the middle of a unit
  return text;
}

std::u16string DecodeFile(std::string_view bytes) {
  if (StartsWith(bytes, "\xEF\xBB\xBF")) return rtl::Utf8DecodeReplacing(bytes.substr(3));
  if (StartsWith(bytes, "\xFF\xFE")) return DecodeUtf16(bytes.substr(2), false);
  if (StartsWith(bytes, "\xFE\xFF")) return DecodeUtf16(bytes.substr(2), true);
  return rtl::Utf8DecodeReplacing(bytes);
}

// Next code point of `text` at `pos`; a lone surrogate stands for itself.
UChar32 NextCodePoint(std::u16string_view text, std::size_t& pos) {
  const char16_t unit = text[pos++];
  if (unit >= 0xD800 && unit <= 0xDBFF && pos < text.size() && text[pos] >= 0xDC00 &&
      text[pos] <= 0xDFFF) {
    const char16_t low = text[pos++];
    return 0x10000 + ((static_cast<UChar32>(unit) - 0xD800) << 10) + (low - 0xDC00);
  }
  return unit;
}

// Windows compares these names without regard to case for all of Unicode; simple case
// folding, one code point to one, is the same kind of comparison.
bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (u_foldCase(NextCodePoint(a, i), U_FOLD_CASE_DEFAULT) !=
        u_foldCase(NextCodePoint(b, j), U_FOLD_CASE_DEFAULT))
      return false;
  }
  return i == a.size() && j == b.size();
}

std::u16string_view Unquote(std::u16string_view value) {
  if (value.size() >= 2 && value.front() == value.back() &&
      (value.front() == u'"' || value.front() == u'\''))
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

std::optional<std::u16string> ParseProfile(std::string_view fileBytes, std::u16string_view section,
                                           std::u16string_view key) {
  const std::u16string text = DecodeFile(fileBytes);
  std::u16string_view rest = text;
  bool inWantedSection = false;
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of(u"\r\n");
    std::u16string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::u16string_view::npos ? rest.size() : end + 1);

    line = Trim(line);
    if (line.empty() || line.front() == u';') continue;
    if (line.front() == u'[') {
      const std::size_t close = line.find(u']');
      if (close != std::u16string_view::npos) {
        // Only the first section of that name counts: its end ends the search.
        if (inWantedSection) return std::nullopt;
        inWantedSection = SameNameIgnoringCase(Trim(line.substr(1, close - 1)), section);
        continue;
      }
    }
    if (!inWantedSection) continue;
    const std::size_t equals = line.find(u'=');
    if (equals == std::u16string_view::npos) continue;
    if (SameNameIgnoringCase(Trim(line.substr(0, equals)), key))
      return std::u16string(Unquote(Trim(line.substr(equals + 1))));
  }
  return std::nullopt;
}

}  // namespace os
