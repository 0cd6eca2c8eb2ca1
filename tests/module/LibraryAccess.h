// What the module tests need from the operating system: loading a copy of the module, finding its
// exports, and an independent SHA-1 for the signatures the messaging platform would send.
// LibraryAccess_posix.cpp uses dlopen and OpenSSL, LibraryAccess_win32.cpp LoadLibraryW and CNG.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace wxtest {

// Throws std::runtime_error with the system's reason when the library cannot be loaded.
void* OpenLibrary(const std::filesystem::path& path);
void CloseLibrary(void* handle);
// The exported function of that name, or nullptr.
void* FindExport(void* handle, const char* name);

// Distinguishes this test process's folders from those of other test processes.
unsigned long CurrentProcessId();

// The 20 bytes of the SHA-1 digest of data.
std::string Sha1Digest(std::string_view data);

}  // namespace wxtest
