#include "host/service/FileIdentity.h"

#include <windows.h>

#include <optional>
#include <tuple>

#include "host/service/WindowsHandles.h"

namespace host {
namespace {

using Identity = std::tuple<DWORD, DWORD, DWORD>;  // volume serial number, file index high, low

// Opened for its attributes alone, sharing everything, so that a running program can be looked at;
// a folder too (FILE_FLAG_BACKUP_SEMANTICS), which is then simply no program.
std::optional<Identity> IdentityOf(const std::filesystem::path& path) {
  const HANDLE opened = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return std::nullopt;
  const KernelHandle file(opened);
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file.get(), &information)) return std::nullopt;
  return Identity{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                  information.nFileIndexLow};
}

}  // namespace

bool IsSameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::optional<Identity> first = IdentityOf(a);
  return first && first == IdentityOf(b);
}

}  // namespace host
