#include "os/ConfinedFolder.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

#include "rtlbase/SysUtils.h"

namespace os {
namespace {

// A handle closed when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE handle_;
};

// A failed open is "no such file" unless the process itself is short of something.
HANDLE Checked(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_NOT_ENOUGH_MEMORY ||
        error == ERROR_OUTOFMEMORY)
      throw rtl::Exception("cannot open a file of the document folder: system error " +
                           std::to_string(error));
  }
  return handle;
}

// Characters that Windows does not take in a name, or reads as more than a name: the stream
// separator ':' ("file.txt::$DATA"), wildcards, the other separator. Control characters too.
bool IsRefusedCharacter(char c) {
  return static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"\\|?*").find(c) != std::string_view::npos;
}

// Names that Windows would open under another name: empty, "." and "..", and names that end in
// a dot or a space, which Windows drops ("verify.txt." opens "verify.txt").
bool IsRefusedName(std::string_view name) {
  return name.empty() || name == "." || name == ".." || name.back() == '.' || name.back() == ' ';
}

// UTF-8 to UTF-16; false for bytes that are not UTF-8.
bool AppendWide(std::string_view utf8, std::wstring& out) {
  if (utf8.empty()) return true;
  if (utf8.size() > INT_MAX) return false;
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                           static_cast<int>(utf8.size()), nullptr, 0);
  if (length <= 0) return false;
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(length));
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                               out.data() + start, length) == length;
}

// The path the system reports for an open handle, after every link and junction on the way and
// with each name as it is stored (long names, not 8.3 aliases); empty when it cannot tell.
std::wstring FinalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length);  // the room needed, its terminator included
  }
}

bool EqualIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return a.size() <= INT_MAX && b.size() <= INT_MAX &&
         ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

std::int64_t UnixNanoseconds(FILETIME time) {
  // FILETIME counts 100-nanosecond steps since 1601-01-01 UTC.
  constexpr std::int64_t kStepsFrom1601To1970 = 116'444'736'000'000'000;
  const std::int64_t steps =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  return (steps - kStepsFrom1601To1970) * 100;
}

}  // namespace

void ConfinedFile::Close(std::intptr_t handle) noexcept { ::CloseHandle(reinterpret_cast<HANDLE>(handle)); }

bool ConfinedFile::FactsOf(std::intptr_t handle, FileFacts& facts) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), &info)) return false;
  facts = {(static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
           UnixNanoseconds(info.ftLastWriteTime)};
  return true;
}

std::int64_t ConfinedFile::ReadAt(std::intptr_t handle, char* into, std::size_t size, std::uint64_t offset) {
  // A handle opened for synchronous reading reads at the offset given, as pread does.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (::ReadFile(reinterpret_cast<HANDLE>(handle), into, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)),
                 &got, &at))
    return got;
  return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

ConfinedFolder::ConfinedFolder(std::u16string_view path) : path_(path.begin(), path.end()) {
  std::replace(path_.begin(), path_.end(), L'/', L'\\');
  while (path_.size() > 1 && path_.back() == L'\\') path_.pop_back();
}

ConfinedFile ConfinedFolder::Open(std::string_view relativePath) const {
  if (relativePath.empty() || std::any_of(relativePath.begin(), relativePath.end(), IsRefusedCharacter))
    return {};
  std::wstring relative;
  for (std::string_view rest = relativePath;;) {
    const std::size_t end = std::min(rest.find('/'), rest.size());
    const std::string_view name = rest.substr(0, end);
    if (IsRefusedName(name)) return {};
    if (!relative.empty()) relative += L'\\';
    if (!AppendWide(name, relative)) return {};
    if (end == rest.size()) break;
    rest.remove_prefix(end + 1);
  }

  // The folder itself may be reached through links and junctions: it is where the operator put
  // it. What lies inside must be reached inside it.
  const Handle folder(Checked(::CreateFileW(path_.c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
  if (folder.get() == INVALID_HANDLE_VALUE) return {};
  const std::wstring full = path_ + L'\\' + relative;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link or junction itself rather than what it points to;
  // it is refused below. Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open at all.
  Handle file(Checked(::CreateFileW(full.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN,
                                    nullptr)));
  if (file.get() == INVALID_HANDLE_VALUE) return {};
  // A device name ("NUL", "CON.txt") opens the device.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return {};
  // Hidden and system files are Windows' own way of saying what a leading dot says elsewhere
  // (desktop.ini, thumbs.db).
  constexpr DWORD kRefusedAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info) || (info.dwFileAttributes & kRefusedAttributes) != 0)
    return {};
  // A junction or link on the way, a short 8.3 alias of a name: the file's own path is then not
  // the folder's followed by the names asked for.
  std::wstring expected = FinalPath(folder.get());
  if (expected.empty()) return {};
  if (expected.back() != L'\\') expected += L'\\';
  expected += relative;
  if (!EqualIgnoringCase(FinalPath(file.get()), expected)) return {};
  const FileFacts facts{(static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                        UnixNanoseconds(info.ftLastWriteTime)};
  return ConfinedFile(reinterpret_cast<std::intptr_t>(file.release()), facts);
}

}  // namespace os
