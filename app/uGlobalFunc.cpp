#include "app/uGlobalFunc.h"

#include "os/ModulePath.h"

namespace app {

rtl::String GetDllFileName() { return os::ModuleFileName(); }

rtl::String GetDllPath() { return DirectoryPart(GetDllFileName()); }

rtl::String DirectoryPart(std::u16string_view fileName, std::u16string_view separators) {
  const std::size_t last = fileName.find_last_of(separators);
  if (last == std::u16string_view::npos) return {};
  return rtl::String(fileName.substr(0, last + 1));
}

rtl::String SettingsFilePath() { return SettingsFilePathIn(GetDllPath()); }

rtl::String SettingsFilePathIn(std::u16string_view directory) {
  rtl::String path(directory);
  path += kSettingsFileName;
  return path;
}

}  // namespace app
