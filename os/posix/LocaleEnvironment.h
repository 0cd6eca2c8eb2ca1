// Which locale the environment names for one category, read from the variables alone:
// the module must not call setlocale, which would change the host's locale.
#pragma once

#include <cstdlib>
#include <string>

namespace os::posix {

// The first of LC_ALL, the category's own variable and LANG that is set and not empty,
// as the C library resolves setlocale(category, ""); empty when none is.
inline std::string PickLocaleName(const char* lcAll, const char* lcCategory, const char* lang) {
  for (const char* value : {lcAll, lcCategory, lang}) {
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// categoryVariable is the category's variable name, e.g. "LC_CTYPE" or "LC_COLLATE".
inline std::string LocaleNameFromEnvironment(const char* categoryVariable) {
  return PickLocaleName(std::getenv("LC_ALL"), std::getenv(categoryVariable), std::getenv("LANG"));
}

}  // namespace os::posix
