// Regular files opened for reading inside one folder, never outside it: no name on the way to a
// file may be a symbolic link (nor, on Windows, a junction or other reparse point), so a name
// inside the folder cannot reach a file elsewhere. os/posix/ walks the names with openat and
// O_NOFOLLOW from a descriptor of the folder; os/win32/ opens with CreateFileW, refuses reparse
// points, and checks that the path the system reports for the open file is the one asked for.
// What an administrator mounted inside the folder is crossed on POSIX systems, as any path is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace os {

// What the system says of a file when it is opened.
struct FileFacts {
  std::uint64_t size = 0;
  // Last modification, in nanoseconds since 1970-01-01 00:00 UTC.
  std::int64_t modifiedNanoseconds = 0;

  bool operator==(const FileFacts&) const = default;
};

// A regular file open for reading; closed when destroyed.
class ConfinedFile {
 public:
  ConfinedFile() = default;
  ConfinedFile(std::intptr_t handle, FileFacts facts) : handle_(handle), facts_(facts) {}
  ConfinedFile(ConfinedFile&& other) noexcept;
  ConfinedFile& operator=(ConfinedFile&& other) noexcept;
  ~ConfinedFile();

  bool IsOpen() const { return handle_ != kNoHandle; }
  const FileFacts& Facts() const { return facts_; }

  // Replaces `bytes` with the file's content, read from its start; the string's memory is
  // reused. False when the file holds more than `maxBytes` (it grew since it was opened) or
  // cannot be read; `bytes` is then empty.
  bool ReadAll(std::string& bytes, std::size_t maxBytes) const;

  // What the system says of the open file now, into `facts`; false when it cannot say. A file
  // whose facts after a read differ from those before was written while it was read.
  bool LookAgain(FileFacts& facts) const { return FactsOf(handle_, facts); }

 private:
  // A file descriptor, or a Windows handle; -1 is neither (INVALID_HANDLE_VALUE on Windows).
  static constexpr std::intptr_t kNoHandle = -1;
  // The system's own calls, in os/posix/ and os/win32/: close, read up to `size` bytes at
  // `offset` (the count read, 0 at the end, -1 on failure), and the file's facts now.
  static void Close(std::intptr_t handle) noexcept;
  static std::int64_t ReadAt(std::intptr_t handle, char* into, std::size_t size, std::uint64_t offset);
  static bool FactsOf(std::intptr_t handle, FileFacts& facts);

  std::intptr_t handle_ = kNoHandle;
  FileFacts facts_;
};

class ConfinedFolder {
 public:
  // The folder's path, with or without its trailing separator. Nothing is opened yet: the folder
  // is looked for at each Open, so it may come and go while the module runs.
  explicit ConfinedFolder(std::u16string_view path);

  // The regular file at `relativePath` (UTF-8, names separated by '/') inside the folder. A file
  // that is not open comes back when there is none: the folder or a name is missing, a name is
  // empty, "." or "..", the way passes a symbolic link or other redirection, the file is not a
  // regular file (a folder, a device, a pipe) or, on Windows, is marked hidden or system, or the
  // system refuses it. Throws rtl::Exception only when the process is out of descriptors or
  // memory.
  ConfinedFile Open(std::string_view relativePath) const;

 private:
#ifdef _WIN32
  std::wstring path_;  // without its trailing separator
#else
  std::string path_;  // UTF-8, as the system takes names
#endif
};

}  // namespace os
