/*
 * The Windows counterpart: LoadLibraryW, GetProcAddress and FreeLibrary on the module handle, and
 * GetModuleFileNameW for the executable, with each failure carrying SystemMessage of GetLastError.
 */
#include <windows.h>

#include <string>

#include "host/base/PathText.h"
#include "host/base/WideText.h"
#include "host/bridge/ModuleLoader.h"

namespace host {

std::unique_ptr<LoadedLibrary> LoadedLibrary::Load(const std::filesystem::path& path) {
  const std::filesystem::path absolute = std::filesystem::absolute(path);
  // Given an absolute path, LoadLibraryW loads that file instead of searching the DLL search path.
  HMODULE handle = LoadLibraryW(absolute.c_str());
  if (!handle)
    throw ModuleLoadError("cannot load " + PathText(absolute) + ": " + SystemMessage(GetLastError()));
  return std::unique_ptr<LoadedLibrary>(new LoadedLibrary(reinterpret_cast<void*>(handle)));
}

LoadedLibrary::~LoadedLibrary() { FreeLibrary(reinterpret_cast<HMODULE>(handle_)); }

void* LoadedLibrary::FindFunction(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
}

std::filesystem::path ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    // A null module handle names the running executable itself.
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) throw ModuleLoadError("cannot find the executable's own path: " + SystemMessage(GetLastError()));
    // A length equal to the buffer size means the path was cut off, so the buffer doubles, from
    // MAX_PATH to 520, 1040 and so on, until the whole path fits.
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace host
