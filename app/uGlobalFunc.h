// Unit uGlobalFunc: where the module's own file lies, and the settings file beside it.
#pragma once

#include <string_view>

#include "rtl/SysUtils.h"

namespace app {

// Characters that end a directory in a file name. Windows: "\" and the drive colon. Elsewhere
// only "/": there "\" and ":" are ordinary characters of a file name.
#ifdef _WIN32
inline constexpr std::u16string_view kPathSeparators = u"\\:";
#else
inline constexpr std::u16string_view kPathSeparators = u"/";
#endif

// Name of the settings file, looked for in the module's directory.
inline constexpr std::u16string_view kSettingsFileName = u"app.cfg";

// Full path of the module file itself, not of the host program that loaded it.
rtl::String GetDllFileName();

// The directory of the module file, with its trailing separator: GetDllFileName() up to and
// including its last separator.
rtl::String GetDllPath();

// `fileName` up to and including its last character from `separators`; empty when it holds none.
rtl::String DirectoryPart(std::u16string_view fileName,
                          std::u16string_view separators = kPathSeparators);

// The settings file beside the module: GetDllPath() followed by "app.cfg".
rtl::String SettingsFilePath();

// The settings file in `directory`, which ends with its separator (as GetDllPath's result does).
rtl::String SettingsFilePathIn(std::u16string_view directory);

}  // namespace app
