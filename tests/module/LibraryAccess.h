// What the module tests need from the operating system: loading a copy of the module, finding its
// exports, running a host program as a child process, and an independent SHA-1 for the
// signatures the messaging platform would send. LibraryAccess_posix.cpp uses dlopen, posix_spawn
// and OpenSSL, LibraryAccess_win32.cpp LoadLibraryW, CreateProcessW and CNG.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace wxtest {

// Throws std::runtime_error with the system's reason when the library cannot be loaded.
void* OpenLibrary(const std::filesystem::path& path);
void CloseLibrary(void* handle);
// The exported function of that name, or nullptr.
void* FindExport(void* handle, const char* name);

// Runs program with args and waits for it to end. Its standard error goes to the file
// stderrPath, its standard input and output to the null device. Returns how it ended: "exit N",
// or "signal N (NAME)" when a signal ended it. Throws std::runtime_error when it cannot start.
std::string RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::filesystem::path& stderrPath);

// Distinguishes this test process's folders from those of other test processes.
unsigned long CurrentProcessId();

// The 20 bytes of the SHA-1 digest of data.
std::string Sha1Digest(std::string_view data);

}  // namespace wxtest
