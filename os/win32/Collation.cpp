/*
 * Compares two UTF-16 texts without regard to case under the user's default locale through
 * CompareStringW, maps its three results to -1, 0 and 1, and throws when the call fails.
 */
#include <windows.h>

#include <climits>

#include "os/OsServices.h"
#include "rtlbase/SysUtils.h"

namespace os {

namespace {

int CheckedLength(std::u16string_view text) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) throw rtl::Exception("text too long to compare");
  return static_cast<int>(text.size());
}

// wchar_t is a UTF-16 unit on Windows.
const wchar_t* Wide(std::u16string_view text) {
  // An empty view may carry a null data pointer, so an empty literal gives the call a valid
  // address.
  return text.empty() ? L"" : reinterpret_cast<const wchar_t*>(text.data());
}

}  // namespace

int CompareTextIgnoreCase(std::u16string_view a, std::u16string_view b) {
  switch (CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, Wide(a), CheckedLength(a), Wide(b), CheckedLength(b))) {
    case CSTR_LESS_THAN:
      return -1;
    case CSTR_EQUAL:
      return 0;
    case CSTR_GREATER_THAN:
      return 1;
    default:
      throw rtl::Exception("CompareStringW failed with error " + std::to_string(GetLastError()));
  }
}

}  // namespace os
