// Reader of INI-style settings files, on top of the operating system's profile-string service.
#pragma once

#include <cstddef>
#include <string_view>

#include "rtlbase/SysUtils.h"

namespace rtl {

// A reader for one settings file. It holds nothing open: each read asks the profile-string
// service, which opens and closes the file. Nothing is ever written to the file.
class TIniFile {
 public:
  // Room, in UTF-16 units including the terminator, that a read value gets: a value arrives
  // with at most kReadBufferChars - 1 units.
  static constexpr std::size_t kReadBufferChars = 2048;

  explicit TIniFile(String fileName);

  const String& FileName() const { return fileName_; }

  // Value of `key` in `section`, cut to kReadBufferChars - 1 units; `defaultValue` when the
  // file, the section or the key is missing. Names are compared without regard to case.
  String ReadString(std::u16string_view section, std::u16string_view key,
                    std::u16string_view defaultValue) const;

 private:
  String fileName_;
};

}  // namespace rtl
