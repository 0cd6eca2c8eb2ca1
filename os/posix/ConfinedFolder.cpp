#include "os/ConfinedFolder.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "os/posix/FileDescriptor.h"
#include "rtlbase/SysUtils.h"
#include "rtlbase/TextConversion.h"

namespace os {
namespace {

// A failed open is "no such file" unless the process itself is short of something.
int Checked(int fd) {
  if (fd < 0 && (errno == EMFILE || errno == ENFILE || errno == ENOMEM))
    throw rtl::Exception(std::string("cannot open a file of the document folder: ") + std::strerror(errno));
  return fd;
}

// A folder on the way, only to look names up in (O_PATH where the system has it: no read
// permission needed, as for a path walked by the kernel).
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif
// O_NONBLOCK: a FIFO in a file's place must not hang the request (it is refused once fstat
// shows what it is). O_NOCTTY: a terminal in its place must not become the host's.
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

std::int64_t ModifiedNanoseconds(const struct stat& info) {
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// One name of a path inside the folder, neither empty nor one that leads elsewhere.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.size() <= NAME_MAX &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// The regular file `path` names in `folder` (AT_FDCWD: a path of its own), not followed when
// its last name is a link.
ConfinedFile OpenRegular(int folder, const char* path) {
  FileDescriptor file(Checked(::openat(folder, path, kFileFlags)));
  struct stat info {};
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  return ConfinedFile(file.release(), {static_cast<std::uint64_t>(info.st_size), ModifiedNanoseconds(info)});
}

}  // namespace

void ConfinedFile::Close(std::intptr_t handle) noexcept { ::close(static_cast<int>(handle)); }

bool ConfinedFile::FactsOf(std::intptr_t handle, FileFacts& facts) {
  struct stat info {};
  if (::fstat(static_cast<int>(handle), &info) != 0) return false;
  facts = {static_cast<std::uint64_t>(info.st_size), ModifiedNanoseconds(info)};
  return true;
}

std::int64_t ConfinedFile::ReadAt(std::intptr_t handle, char* into, std::size_t size, std::uint64_t offset) {
  for (;;) {
    const ssize_t got = ::pread(static_cast<int>(handle), into, size, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) return got;
  }
}

ConfinedFolder::ConfinedFolder(std::u16string_view path) : path_(rtl::Utf8Encode(path)) {
  while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
}

ConfinedFile ConfinedFolder::Open(std::string_view relativePath) const {
  if (relativePath.empty() || path_.find('\0') != std::string::npos) return {};
  if (relativePath.find('/') == std::string_view::npos) {
    // A name right inside the folder, the usual case, opened in one call: the system walks the
    // folder's own path, which may pass links (below), and O_NOFOLLOW keeps the name from
    // being one.
    char full[PATH_MAX];
    if (!IsPlainName(relativePath) || path_.size() + 1 + relativePath.size() >= sizeof full) return {};
    std::memcpy(full, path_.data(), path_.size());
    full[path_.size()] = '/';
    std::memcpy(full + path_.size() + 1, relativePath.data(), relativePath.size());
    full[path_.size() + 1 + relativePath.size()] = '\0';
    return OpenRegular(AT_FDCWD, full);
  }
  // The folder itself may be reached through links: it is where the operator put it.
  FileDescriptor folder(Checked(::open(path_.c_str(), kFolderFlags & ~O_NOFOLLOW)));
  if (folder.get() < 0) return {};
  char name[NAME_MAX + 1];
  for (;;) {
    const std::size_t end = std::min(relativePath.find('/'), relativePath.size());
    const std::string_view part = relativePath.substr(0, end);
    if (!IsPlainName(part)) return {};
    std::memcpy(name, part.data(), part.size());
    name[part.size()] = '\0';
    if (end == relativePath.size()) return OpenRegular(folder.get(), name);
    folder.reset(Checked(::openat(folder.get(), name, kFolderFlags)));
    if (folder.get() < 0) return {};
    relativePath.remove_prefix(end + 1);
  }
}

}  // namespace os
