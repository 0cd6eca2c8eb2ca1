#include "host/service/ServiceName.h"

#include "host/base/Limits.h"
#include "wxtext/AsciiCase.h"

namespace host {

bool IsServiceName(std::string_view name) {
  if (name.empty() || name.size() > kMaxServiceNameLength) return false;
  for (const char c : name) {
    const bool letterOrDigit =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letterOrDigit && c != '-' && c != '_' && c != '.') return false;
  }
  // "." and ".." would read as folders in the registry's and the file system's paths.
  return name.find_first_not_of('.') != std::string_view::npos;
}

bool IsSameServiceName(std::string_view a, std::string_view b) {
  return wxtext::EqualsIgnoringAsciiCase(a, b);
}

}  // namespace host
