// The operating-system services that the module relies on, behind one interface.
// os/posix/ implements them with ICU and POSIX calls, os/win32/ with the Windows API.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace os {

// Locale-aware comparison for the user's default locale, ignoring case
// (CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, ...) on Windows).
// Negative, zero or positive like strcmp. Safe to call from many threads at once.
int CompareTextIgnoreCase(std::u16string_view a, std::u16string_view b);

// Text to the system's default 8-bit code page, with the system's best-fit or default
// character for what the code page lacks (WideCharToMultiByte(CP_ACP, 0, ...) on Windows).
std::string ToSystemCodePage(std::u16string_view text);

// True when ToSystemCodePage(text) is known to be text's units as bytes, so that a caller may
// narrow the text itself instead of converting it (ASCII text, in every code page that keeps
// each of its units). False says nothing: convert then. Always false on Windows.
bool SystemCodePageKeeps(std::u16string_view text);

// Name of the 8-bit code page that ToSystemCodePage converts to, fixed when the module loads.
std::string SystemCodePageName();

// Fixes, from the environment of this moment, the locale that CompareTextIgnoreCase and
// ToSystemCodePage follow. The module's load step calls it: Windows fixes the user's locale and
// the ANSI code page when the process starts, and a host that changes its environment after
// loading the module must not change how a signature is made. On POSIX systems the locale is
// read from LC_ALL, LC_COLLATE, LC_CTYPE and LANG; on Windows the call does nothing. Later calls
// change nothing. Throws rtl::Exception when the comparison cannot be set up or the code page
// has no converter that the module can use.
void FixLocale();

// Fills the buffer with bytes from the system's cryptographic random source; throws on failure.
void FillRandom(void* buffer, std::size_t size);

}  // namespace os
