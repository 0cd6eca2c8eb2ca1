/*
 * Builds the paths of the settings file and the document folder by appending their names directly
 * to the module's directory, which ends with its separator.
 */
#include "platform/ModuleFiles.h"

#include "os/ModulePath.h"

namespace platform {

rtl::String SettingsFilePath() { return SettingsFilePathIn(os::ModuleDirectory()); }

rtl::String SettingsFilePathIn(std::u16string_view directory) {
  rtl::String path(directory);
  path += kSettingsFileName;
  return path;
}

rtl::String DocumentFolderPath() { return os::ModuleDirectory() + u"wwwroot/"; }

}  // namespace platform
