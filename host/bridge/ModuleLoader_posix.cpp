/*
 * Loads a library with dlopen, finds its functions with dlsym and unloads it with dlclose when the
 * object is destroyed; the executable's own path is read from the /proc/self/exe link.
 */
#include <dlfcn.h>

#include "host/bridge/ModuleLoader.h"

namespace host {

std::unique_ptr<LoadedLibrary> LoadedLibrary::Load(const std::filesystem::path& path) {
  // An absolute path, so that dlopen never searches the library path for a bare file name.
  const std::filesystem::path absolute = std::filesystem::absolute(path);
  // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than at a later
  // call; RTLD_LOCAL keeps the library's symbols out of lookups for libraries loaded later.
  void* handle = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror can return null when no error is recorded, hence the fallback text.
    const char* reason = dlerror();
    throw ModuleLoadError("cannot load " + absolute.string() + ": " +
                          (reason ? reason : "unknown reason"));
  }
  return std::unique_ptr<LoadedLibrary>(new LoadedLibrary(handle));
}

LoadedLibrary::~LoadedLibrary() { dlclose(handle_); }

void* LoadedLibrary::FindFunction(const char* name) const { return dlsym(handle_, name); }

std::filesystem::path ExecutablePath() {
  std::error_code error;
  // The error_code overload reports failure without throwing, so the message can be a
  // ModuleLoadError.
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw ModuleLoadError("cannot find the executable's own path: " + error.message());
  return path;
}

}  // namespace host
