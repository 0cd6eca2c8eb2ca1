/*
 * Converts text between UTF-8 and UTF-16 with the Windows conversion functions, each in two
 * passes: a first call without a buffer returns the length needed, and a second fills a string of
 * that size.
 */
#include "host/check/WideText_win32.h"

#include <windows.h>

namespace host {

std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

namespace {

std::string Narrow(UINT codePage, std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

}  // namespace

std::string Utf8FromWide(std::wstring_view text) { return Narrow(CP_UTF8, text); }

// CP_ACP reverses the code page WinHTTP used to widen the server's bytes, giving them back as they
// arrived.
std::string WireBytesFromWide(std::wstring_view text) { return Narrow(CP_ACP, text); }

}  // namespace host
