#include "os/ModulePath.h"

#include <windows.h>

#include <string>

#include "rtlbase/SysUtils.h"

namespace os {
namespace {

// Any address inside this file's code lies inside the module that this file is linked into.
void AddressInsideModule() {}

// Longest path that Windows hands out (extended-length paths), in UTF-16 units.
constexpr DWORD kLongestPath = 32768;

std::u16string FindModuleFileName() {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&AddressInsideModule), &module))
    throw rtl::Exception("the module's own handle cannot be determined");
  // GetModuleFileNameW truncates a name that does not fit and reports the buffer's size, so a
  // full buffer means "try a larger one". A fixed 256-unit buffer would silently cut long paths
  // and point the settings lookup at the wrong directory.
  for (DWORD size = 256;; size *= 2) {
    std::wstring buffer(size, L'\0');
    const DWORD length = ::GetModuleFileNameW(module, buffer.data(), size);
    if (length == 0) throw rtl::Exception("the module's own file name cannot be determined");
    if (length < size) return std::u16string(buffer.begin(), buffer.begin() + length);
    if (size >= kLongestPath) throw rtl::Exception("the module's own file name is too long");
  }
}

}  // namespace

std::u16string ModuleFileName() {
  // The name of a loaded module does not change; working it out once keeps every caller on
  // the same text.
  static const std::u16string fileName = FindModuleFileName();
  return fileName;
}

}  // namespace os
