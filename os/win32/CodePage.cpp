#include <windows.h>

#include <climits>

#include "os/OsServices.h"
#include "rtlbase/SysUtils.h"

namespace os {

namespace {

[[noreturn]] void Fail() {
  throw rtl::Exception("WideCharToMultiByte failed with error " + std::to_string(GetLastError()));
}

}  // namespace

// No flags: characters the code page lacks take its best-fit or default character.
std::string ToSystemCodePage(std::u16string_view text) {
  if (text.empty()) return {};
  if (text.size() > static_cast<std::size_t>(INT_MAX)) throw rtl::Exception("text too long to convert");
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int length = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(CP_ACP, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) Fail();
  std::string bytes(static_cast<std::size_t>(size), '\0');
  const int written = WideCharToMultiByte(CP_ACP, 0, wide, length, bytes.data(), size, nullptr, nullptr);
  if (written <= 0) Fail();
  bytes.resize(static_cast<std::size_t>(written));
  return bytes;
}

bool SystemCodePageKeeps(std::u16string_view) { return false; }

std::string SystemCodePageName() { return "cp" + std::to_string(GetACP()); }

// Windows fixed the ANSI code page and the user's locale when the process started.
void FixLocale() {}

}  // namespace os
