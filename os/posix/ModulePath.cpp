#include "os/ModulePath.h"

#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#include <string>

#include "rtlbase/SysUtils.h"
#include "rtlbase/TextConversion.h"

namespace os {
namespace {

// Any address inside this file's code lies inside the module that this file is linked into.
void AddressInsideModule() {}

std::string FindModulePath() {
  Dl_info info{};
  link_map* module = nullptr;
  if (::dladdr1(reinterpret_cast<const void*>(&AddressInsideModule), &info,
                reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0 ||
      module == nullptr || info.dli_fname == nullptr)
    throw rtl::Exception("the module's own file cannot be determined");
  std::error_code error;
  // The executable has an empty name in its link map, and dladdr then reports argv[0], which
  // may be relative or a bare name found on PATH; the kernel knows the executable's real path.
  if (module->l_name[0] == '\0') {
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
      throw rtl::Exception("the program's own file cannot be determined: " + error.message());
    return executable.string();
  }
  // A library's name is the path the host loaded it by (or the one the loader found it at when
  // the host gave a bare name), symbolic links and all, as Windows reports a DLL's: the settings
  // file lies beside that path, so a link to the module, or to its folder, can be swapped for
  // another release without moving the settings. It may be relative to the working directory
  // of the moment, which the host may change later.
  std::filesystem::path path = std::filesystem::absolute(info.dli_fname, error);
  if (error)
    throw rtl::Exception("the module's own path cannot be made absolute: " + error.message());
  return path.string();
}

}  // namespace

std::u16string ModuleFileName() {
  // Worked out on the first call, while the module loads.
  static const std::u16string fileName = rtl::Utf8DecodeReplacing(FindModulePath());
  return fileName;
}

}  // namespace os
