#include "host/net/UnixSocketFile.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "host/base/DiagnosticLog.h"

namespace host {
namespace {

// The private folder beside the path, and the socket's name in it.
constexpr std::string_view kPrivateFolderPattern = ".wxhost-XXXXXX";
constexpr const char* kBoundName = "s";

constexpr std::size_t kMaxSocketPathBytes = sizeof(sockaddr_un::sun_path) - 1;

std::string SystemMessage(int error) { return std::strerror(error); }

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether a server accepts connections on the socket file at `path` now. The connect never
// waits: a listener whose queue is full (EAGAIN) is there all the same, and one that does not
// complete a connection within kSocketProbeTimeout is taken to be there too.
bool SomeoneListens(const std::string& path) {
  const FileDescriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!probe.Valid()) throw SocketFileError("cannot make a socket: " + SystemMessage(errno));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  int error = 0;
  if (::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      pollfd writable{probe.Get(), POLLOUT, 0};
      const int ready = ::poll(&writable, 1, static_cast<int>(kSocketProbeTimeout.count()));
      if (ready <= 0) return true;
      socklen_t length = sizeof error;
      ::getsockopt(probe.Get(), SOL_SOCKET, SO_ERROR, &error, &length);
    }
  }
  switch (error) {
    case 0:
    case EAGAIN:
      return true;
    case ECONNREFUSED:  // a socket file without a listener: left by a server that is gone
    case ENOENT:        // removed since it was looked at
      return false;
    default:
      throw SocketFileError("cannot tell whether a server listens on " + path + ": " +
                            SystemMessage(error));
  }
}

long GroupId(const std::string& name) {
  std::vector<char> buffer(16 * 1024);
  group entry{};
  group* found = nullptr;
  const int error = ::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (error != 0 || found == nullptr)
    throw SocketFileError("no group named '" + name + "'" +
                          (error != 0 ? ": " + SystemMessage(error) : std::string()));
  return static_cast<long>(found->gr_gid);
}

// An exclusive lock on a folder, taken by every server that removes a stale socket there, so
// that two servers never both take the same file for stale and the second removes what the first
// has put in its place. Any process that can read the folder can take the lock too: it is waited
// for kSocketFolderLockWait at most, and then done without, so that such a process cannot keep
// the server from starting.
class FolderLock {
 public:
  explicit FolderLock(int folder) : folder_(folder) {
    const auto giveUp = std::chrono::steady_clock::now() + kSocketFolderLockWait;
    while (::flock(folder_, LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= giveUp)
        return;
      std::this_thread::sleep_for(kSocketFolderLockPoll);
    }
    held_ = true;
  }
  ~FolderLock() {
    if (held_) ::flock(folder_, LOCK_UN);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  bool Held() const { return held_; }

 private:
  const int folder_;
  bool held_ = false;
};

}  // namespace

UnixSocketFile::UnixSocketFile(UnixSocketSettings settings) : settings_(std::move(settings)) {
  const std::string& path = settings_.path;
  if (path.empty() || path.size() > kMaxSocketPathBytes)
    throw SocketFileError("a socket path must have 1 to " + std::to_string(kMaxSocketPathBytes) +
                          " bytes");
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  name_ = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name_.empty() || name_ == "." || name_ == "..")
    throw SocketFileError(path + " does not name a file");
  const std::size_t bindPathBytes = folder.size() + 1 + kPrivateFolderPattern.size() + 1 + 1;
  if (bindPathBytes > kMaxSocketPathBytes)
    throw SocketFileError("the folder of " + path + " has too long a name: the socket is made in " +
                          "a folder of its own there first, whose path must have at most " +
                          std::to_string(kMaxSocketPathBytes) + " bytes");
  if (!settings_.group.empty()) groupId_ = GroupId(settings_.group);
  folder_ = FileDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_.Valid())
    throw SocketFileError("cannot open the folder of " + path + ": " + SystemMessage(errno));
  MakePrivateFolder();
}

UnixSocketFile::~UnixSocketFile() {
  // Only the file this server made: another one may have taken the path since.
  if (placed_ && PathIsOurs()) ::unlinkat(folder_.Get(), name_.c_str(), 0);
  RemovePrivateFolder();
}

void UnixSocketFile::MakePrivateFolder() {
  const std::string& path = settings_.path;
  const std::size_t slash = path.rfind('/');
  std::string pattern = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
                        std::string(kPrivateFolderPattern);
  if (::mkdtemp(pattern.data()) == nullptr)
    throw SocketFileError("cannot make a folder beside " + path + ": " + SystemMessage(errno));
  privateName_ = pattern.substr(pattern.size() - kPrivateFolderPattern.size());
  bindPath_ = pattern + "/" + kBoundName;
  private_ = FileDescriptor(::openat(folder_.Get(), privateName_.c_str(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (!private_.Valid() || ::fstat(private_.Get(), &status) != 0) {
    const int error = errno;
    private_ = FileDescriptor();
    ::unlinkat(folder_.Get(), privateName_.c_str(), AT_REMOVEDIR);
    throw SocketFileError("cannot open the folder made beside " + path + ": " +
                          SystemMessage(error));
  }
  // Not the folder mkdtemp made (this account's, mode 0700): another account moved it away and
  // put one of its own in its place, which is left alone.
  if (status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) {
    private_ = FileDescriptor();
    throw SocketFileError("the folder made beside " + path + " was replaced by another");
  }
}

void UnixSocketFile::RemovePrivateFolder() {
  if (!private_.Valid()) return;
  ::unlinkat(private_.Get(), kBoundName, 0);
  struct stat mine {};
  struct stat there {};
  if (::fstat(private_.Get(), &mine) == 0 &&
      ::fstatat(folder_.Get(), privateName_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(mine, there))
    ::unlinkat(folder_.Get(), privateName_.c_str(), AT_REMOVEDIR);
  private_ = FileDescriptor();
}

mode_t UnixSocketFile::RestrictUmask() { return ::umask(0177); }

void UnixSocketFile::RestoreUmask(mode_t previous) { ::umask(previous); }

void UnixSocketFile::SetPermissions() {
  const std::string& path = settings_.path;
  // Only this account can reach into the private folder: what is there is the socket bound.
  struct stat status {};
  if (::fstatat(private_.Get(), kBoundName, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISSOCK(status.st_mode))
    throw SocketFileError("the socket for " + path +
                          " is not where it was bound: the folder made for it was moved");
  device_ = status.st_dev;
  inode_ = status.st_ino;
  if (groupId_ >= 0 && ::fchownat(private_.Get(), kBoundName, static_cast<uid_t>(-1),
                                  static_cast<gid_t>(groupId_), AT_SYMLINK_NOFOLLOW) != 0)
    throw SocketFileError("cannot give " + path + " to group '" + settings_.group +
                          "': " + SystemMessage(errno));
  if (::fchmodat(private_.Get(), kBoundName, static_cast<mode_t>(settings_.mode), 0) != 0)
    throw SocketFileError("cannot set the mode of " + path + ": " + SystemMessage(errno));
}

void UnixSocketFile::Place() {
  const std::string& path = settings_.path;
  for (unsigned attempt = 0; !MoveIntoPlace(); ++attempt) {
    if (attempt == kSocketPlacementAttempts)
      throw SocketFileError("cannot put the socket at " + path +
                            ": a file there comes back each time the stale one is removed");
    RemoveStale();
  }
  // Placed without replacing anything; the path must name it now.
  if (!PathIsOurs())
    throw SocketFileError(path + " is not the socket this server made: it was replaced at once");
  placed_ = true;
  RemovePrivateFolder();
}

bool UnixSocketFile::MoveIntoPlace() {
#ifdef RENAME_NOREPLACE
  if (::renameat2(private_.Get(), kBoundName, folder_.Get(), name_.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno == EEXIST) return false;
  // Only a file system that cannot rename without replacing goes on to the hard link.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    throw SocketFileError("cannot put the socket at " + settings_.path + ": " +
                          SystemMessage(errno));
#endif
  // A link never replaces what is there either.
  if (::linkat(private_.Get(), kBoundName, folder_.Get(), name_.c_str(), 0) != 0) {
    if (errno == EEXIST) return false;
    throw SocketFileError("cannot put the socket at " + settings_.path + ": " +
                          SystemMessage(errno));
  }
  ::unlinkat(private_.Get(), kBoundName, 0);
  return true;
}

void UnixSocketFile::RemoveStale() {
  const std::string& path = settings_.path;
  // Under the lock no other server removes what is there, and none can put its socket there
  // before it is removed: what this one finds stale is what it removes.
  const FolderLock lock(folder_.Get());
  struct stat status {};
  if (::fstatat(folder_.Get(), name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return;
    throw SocketFileError(path + ": " + SystemMessage(errno));
  }
  if (!S_ISSOCK(status.st_mode)) throw SocketFileError(path + " exists and is not a socket");
  if (SomeoneListens(path)) throw SocketFileError("another server listens on " + path);
  if (!lock.Held())
    LogDiagnostic(Level::Warning, "the folder of " + path +
                                      " stays locked by another process: the stale socket there is "
                                      "removed without the lock");
  // A server that is gone left it behind (killed, or the machine stopped).
  if (::unlinkat(folder_.Get(), name_.c_str(), 0) != 0 && errno != ENOENT)
    throw SocketFileError("cannot remove the stale socket " + path + ": " + SystemMessage(errno));
}

bool UnixSocketFile::PathIsOurs() const {
  struct stat status {};
  return ::fstatat(folder_.Get(), name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         status.st_dev == device_ && status.st_ino == inode_;
}

}  // namespace host
