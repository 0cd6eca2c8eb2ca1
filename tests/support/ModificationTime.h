// Sets a file's last modification time to the nanosecond the system keeps (the C library's
// std::filesystem::last_write_time keeps only whole seconds on Windows).
#pragma once

#include <chrono>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace test_support {

inline void SetModificationTime(const std::filesystem::path& file,
                                std::chrono::sys_time<std::chrono::nanoseconds> when) {
#ifdef _WIN32
  // FILETIME counts 100-nanosecond steps since 1601-01-01 UTC.
  const auto steps = static_cast<unsigned long long>(when.time_since_epoch().count() / 100 +
                                                     116'444'736'000'000'000LL);
  const FILETIME time{static_cast<DWORD>(steps), static_cast<DWORD>(steps >> 32)};
  const HANDLE handle = ::CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const bool set = handle != INVALID_HANDLE_VALUE && ::SetFileTime(handle, nullptr, nullptr, &time);
  if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  if (!set)
    throw std::filesystem::filesystem_error("cannot set the modification time", file,
                                            std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
#else
  std::filesystem::last_write_time(file, std::chrono::file_clock::from_sys(when));
#endif
}

}  // namespace test_support
