#include "os/ModulePath.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "rtl/SysUtils.h"
#include "rtl/TextConversion.h"

namespace os {
namespace {

// Any address inside this file's code lies inside the module that this file is linked into.
void AddressInsideModule() {}

std::string AbsolutePath(const char* path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path, nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string(path);
}

std::u16string FindModuleFileName() {
  Dl_info info{};
  link_map* module = nullptr;
  if (::dladdr1(reinterpret_cast<const void*>(&AddressInsideModule), &info,
                reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0 ||
      module == nullptr || info.dli_fname == nullptr)
    throw rtl::Exception("the module's own file cannot be determined");
  // The executable has an empty name in its link map, and dladdr then reports argv[0], which
  // may be relative or a bare name found on PATH; the kernel knows the executable's real path.
  const char* path = module->l_name[0] == '\0' ? "/proc/self/exe" : info.dli_fname;
  return rtl::Utf8DecodeReplacing(AbsolutePath(path));
}

}  // namespace

std::u16string ModuleFileName() {
  // Worked out on the first call, while the module loads: the loader may have recorded a path
  // relative to the working directory of that moment, which the host may change later.
  static const std::u16string fileName = FindModuleFileName();
  return fileName;
}

}  // namespace os
