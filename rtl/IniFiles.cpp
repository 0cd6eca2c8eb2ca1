/*
 * Reads one value from a settings file through the operating system's profile-string service.
 */
#include "rtl/IniFiles.h"

#include <utility>

#include "os/Profile.h"

namespace rtl {

TIniFile::TIniFile(String fileName) : fileName_(std::move(fileName)) {}

String TIniFile::ReadString(std::u16string_view section, std::u16string_view key,
                            std::u16string_view defaultValue) const {
  // Each call rereads the file.
  return os::GetPrivateProfileString(section, key, defaultValue, fileName_, kReadBufferChars);
}

}  // namespace rtl
