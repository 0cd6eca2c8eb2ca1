// Loading a shared library and finding its exported functions: dlopen on POSIX systems,
// LoadLibraryW on Windows. Nothing else of the host depends on the operating system's loader.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "host/base/Error.h"

namespace host {

// A library that cannot be loaded; the message carries the system's reason.
class ModuleLoadError : public Error {
 public:
  using Error::Error;
};

// A loaded library; destroying it unloads the library, which runs its finalization.
class LoadedLibrary {
 public:
  // Throws ModuleLoadError.
  static std::unique_ptr<LoadedLibrary> Load(const std::filesystem::path& path);
  ~LoadedLibrary();
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  // The exported function of that name, or nullptr.
  void* FindFunction(const char* name) const;

 private:
  explicit LoadedLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

// The running executable's own file (/proc/self/exe, GetModuleFileNameW).
std::filesystem::path ExecutablePath();

// The module named on the command line, or the one beside the executable.
std::filesystem::path ModulePathOrDefault(const std::optional<std::filesystem::path>& module);

}  // namespace host
