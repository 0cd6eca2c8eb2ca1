#include "platform/StaticPath.h"

#include <algorithm>
#include <cstddef>

#include "wxtext/Utf8Sequence.h"

namespace platform {
namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The token of ACME's HTTP-01 challenge (RFC 8555, 8.3), which names the challenge's file, is
// base64url without padding: letters, digits, '-' and '_', and so no extension and no dot.
bool IsAcmeToken(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

// A folder right under ".well-known/" (RFC 8615) whose files are served: the names they may have
// and the type they are served as. Only its files are: no folder below it, no other name in it.
struct WellKnownRule {
  std::string_view folder;
  bool (*isFileName)(std::string_view);
  std::string_view mediaType;
};

constexpr std::string_view kWellKnownFolder = ".well-known/";

// A certificate authority fetches its challenge over plain HTTP on port 80, where an operator may
// run the server alone; certbot's --webroot and win-acme's file system validation write the
// challenge's file into the document folder they are pointed at.
constexpr WellKnownRule kWellKnownRules[] = {
    {"acme-challenge", IsAcmeToken, "text/plain"},
};

// The rule that admits `name` (a name inside the document folder), or none.
const WellKnownRule* WellKnownRuleFor(std::string_view name) {
  if (!name.starts_with(kWellKnownFolder)) return nullptr;
  name.remove_prefix(kWellKnownFolder.size());
  const std::size_t slash = name.find('/');
  if (slash == std::string_view::npos) return nullptr;
  for (const WellKnownRule& rule : kWellKnownRules)
    if (name.substr(0, slash) == rule.folder && rule.isFileName(name.substr(slash + 1)))
      return &rule;
  return nullptr;
}

}  // namespace

std::string_view StaticFileName(std::string_view path) {
  if (path.size() < 2 || path.front() != '/') return {};
  const std::string_view name = path.substr(1);
  // Its names are plain ASCII, none starting with "." but the first: the rules below hold for it.
  if (WellKnownRuleFor(name) != nullptr) return name;
  bool nameStart = true;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (nameStart && (c == '.' || c == '/')) return {};
    if (IsControl(c)) return {};
    const std::size_t length = wxtext::Utf8SequenceAt(name, i).length;
    if (length == 0) return {};
    nameStart = c == '/';
    i += length;
  }
  return nameStart ? std::string_view{} : name;
}

std::string_view WellKnownMediaType(std::string_view name) {
  const WellKnownRule* rule = WellKnownRuleFor(name);
  return rule != nullptr ? rule->mediaType : std::string_view{};
}

}  // namespace platform
