// The profile-string service: one value from an INI-style settings file.
// Windows has it (GetPrivateProfileStringW); os/posix/ holds a reader of our own that follows
// the Windows rules, for systems without it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// <windows.h> defines GetPrivateProfileString as a macro for the W function. The function
// below must keep its own name in every file that declares or calls it, so the macro goes;
// code that wants the Windows function names GetPrivateProfileStringW explicitly.
#ifdef GetPrivateProfileString
#undef GetPrivateProfileString
#endif

namespace os {

// Value of `key` in section `section` of the settings file at `filePath`, or `defaultValue`
// (less its trailing blanks) when the file, the section or the key is missing or the file
// cannot be read. Like the Windows call, the result is written to a buffer of bufferChars
// UTF-16 units that includes the terminator, so at most bufferChars - 1 units come back: a
// longer value is cut, and bufferChars 0 or 1 gives empty text. Section and key names are
// compared without regard to letter case.
//
// The reader on systems other than Windows reads the file as UTF-8 (a UTF-8 byte-order mark is
// skipped, ill-formed bytes become U+FFFD) or, when it starts with a UTF-16 byte-order mark, as
// UTF-16; Windows itself reads the file in the system's ANSI code page or, with the mark, as
// UTF-16.
std::u16string GetPrivateProfileString(std::u16string_view section, std::u16string_view key,
                                       std::u16string_view defaultValue,
                                       const std::u16string& filePath, std::size_t bufferChars);

}  // namespace os
