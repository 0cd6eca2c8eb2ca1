/*
 * Converts between UTF-8, UTF-16 and the ANSI code page with the Windows conversion calls, each in
 * two passes: a first call measures the result and a second writes into a string of that size.
 * SystemMessage turns an error code into readable UTF-8 text from FormatMessageW, falling back on
 * SystemErrorName's table.
 */
#include "host/base/WideText.h"

#include <windows.h>

#include "host/base/SystemErrorName.h"

namespace host {

std::wstring WideFromUtf8(std::string_view utf8) {
  // Empty input returns at once, as the conversion calls fail on a length of zero.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  // A failed measuring call gives 0, so the result is an empty string rather than a negative size.
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

namespace {

// One body serves UTF-8 and the ANSI code page; the two trailing nullptr arguments are the
// default-character settings, which UTF-8 requires to be null.
std::string Narrow(UINT codePage, std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0)
    WideCharToMultiByte(codePage, 0, wide.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

}  // namespace

std::string Utf8FromWide(std::wstring_view wide) { return Narrow(CP_UTF8, wide); }

std::string WireBytesFromWide(std::wstring_view wide) { return Narrow(CP_ACP, wide); }

std::string SystemMessage(unsigned long error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its pointer
  // through &text, hence the cast; the text is copied before LocalFree releases it.
  std::wstring message(text ? std::wstring_view(text, length) : std::wstring_view());
  if (text) LocalFree(text);
  // Trailing line breaks, spaces and full stops go, so that "...permitted.\r\n" becomes
  // "...permitted" before " (error 10048)" is added.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.'))
    message.pop_back();
  const std::string code = "error " + std::to_string(error);
  if (!message.empty()) return Utf8FromWide(message) + " (" + code + ")";
  const std::string_view name = SystemErrorName(error);
  // With neither system text nor a known name, the result is just "error 10048".
  return name.empty() ? code : std::string(name) + " (" + code + ")";
}

}  // namespace host
