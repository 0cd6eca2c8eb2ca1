/*
 * Reads one setting by handing the UTF-16 arguments, as terminated wide strings, straight to
 * GetPrivateProfileStringW, and returns at most bufferChars - 1 units.
 */
#include <windows.h>

#include <climits>
#include <string>

#include "os/Profile.h"

namespace os {

std::u16string GetPrivateProfileString(std::u16string_view section, std::u16string_view key,
                                       std::u16string_view defaultValue,
                                       const std::u16string& filePath, std::size_t bufferChars) {
  // A zero-size buffer has no room even for the terminator, so the result is empty and Windows is
  // not called.
  if (bufferChars == 0) return {};
  const DWORD size = bufferChars > ULONG_MAX ? ULONG_MAX : static_cast<DWORD>(bufferChars);
  // The Windows call wants terminated strings.
  const std::wstring sectionText(section.begin(), section.end());
  const std::wstring keyText(key.begin(), key.end());
  const std::wstring defaultText(defaultValue.begin(), defaultValue.end());
  const std::wstring fileText(filePath.begin(), filePath.end());
  std::wstring buffer(size, L'\0');
  const DWORD length = ::GetPrivateProfileStringW(sectionText.c_str(), keyText.c_str(),
                                                  defaultText.c_str(), buffer.data(), size,
                                                  fileText.c_str());
  // The count returned leaves out the terminator, so this keeps exactly the value that was copied.
  return std::u16string(buffer.begin(), buffer.begin() + length);
}

}  // namespace os
