// The files that lie beside the module: its settings file and its document folder. The module's
// folder itself comes from os::ModuleDirectory.
#pragma once

#include <string_view>

#include "rtlbase/SysUtils.h"

namespace platform {

// Name of the settings file, looked for in the module's folder.
inline constexpr std::u16string_view kSettingsFileName = u"app.cfg";

// The settings file beside the module: its folder followed by "app.cfg".
rtl::String SettingsFilePath();

// The settings file in `directory`, which ends with its separator (as the module's folder does).
rtl::String SettingsFilePathIn(std::u16string_view directory);

// The folder that document paths are resolved in, with its trailing separator: "wwwroot" beside
// the module.
rtl::String DocumentFolderPath();

}  // namespace platform
