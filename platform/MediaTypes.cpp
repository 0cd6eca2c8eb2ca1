#include "platform/MediaTypes.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/StaticPath.h"
#include "wxtext/AsciiCase.h"

namespace platform {
namespace {

inline constexpr std::string_view kUnknownType = "application/octet-stream";

// Text is served as UTF-8, said in the type so that no browser guesses. JSON carries no charset:
// its registration defines none, as JSON is UTF-8 by definition.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
    {"css", "text/css; charset=UTF-8"},
    {"gif", "image/gif"},
    {"htm", "text/html; charset=UTF-8"},
    {"html", "text/html; charset=UTF-8"},
    {"ico", "image/x-icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript; charset=UTF-8"},
    {"json", "application/json"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"svg", "image/svg+xml; charset=UTF-8"},
    {"txt", "text/plain; charset=UTF-8"},
    {"webp", "image/webp"},
    {"woff2", "font/woff2"},
    {"xml", "application/xml; charset=UTF-8"},
}};

// Longer than any extension in the table.
constexpr std::size_t kLongestExtension = 8;

}  // namespace

std::string_view MediaTypeOf(std::string_view fileName) {
  // A challenge's file has no extension: its folder says what it is.
  if (const std::string_view type = WellKnownMediaType(fileName); !type.empty()) return type;
  const std::size_t slash = fileName.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.size() - dot - 1 > kLongestExtension) return kUnknownType;
  char lower[kLongestExtension];
  const std::string_view extension = name.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), lower, wxtext::AsciiLower<char>);
  const std::string_view key(lower, extension.size());
  for (const auto& [known, type] : kTypes)
    if (known == key) return type;
  return kUnknownType;
}

}  // namespace platform
