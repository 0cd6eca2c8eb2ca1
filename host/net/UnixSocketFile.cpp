#include "host/net/UnixSocketFile.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace host {
namespace {

std::string SystemMessage(int error) { return std::strerror(error); }

// Whether a server accepts connections on the socket file at `path` now.
bool SomeoneListens(const std::string& path) {
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) throw SocketFileError("cannot make a socket: " + SystemMessage(errno));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int result = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int error = errno;
  ::close(probe);
  // Refused: nobody listens; anything else (accepted, or a listener with a full queue) means a
  // server is there.
  return result == 0 || error != ECONNREFUSED;
}

gid_t GroupId(const std::string& name) {
  std::vector<char> buffer(16 * 1024);
  group entry{};
  group* found = nullptr;
  const int error = ::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (error != 0 || found == nullptr)
    throw SocketFileError("no group named '" + name + "'" +
                          (error != 0 ? ": " + SystemMessage(error) : std::string()));
  return found->gr_gid;
}

}  // namespace

UnixSocketFile::UnixSocketFile(UnixSocketSettings settings) : settings_(std::move(settings)) {
  const std::string& path = settings_.path;
  if (path.empty() || path.size() >= sizeof(sockaddr_un::sun_path))
    throw SocketFileError("a socket path must have 1 to " +
                          std::to_string(sizeof(sockaddr_un::sun_path) - 1) + " bytes");
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return;
    throw SocketFileError(path + ": " + SystemMessage(errno));
  }
  if (!S_ISSOCK(status.st_mode)) throw SocketFileError(path + " exists and is not a socket");
  if (SomeoneListens(path)) throw SocketFileError("another server listens on " + path);
  // A server that is gone left it behind (killed, or the machine stopped).
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    throw SocketFileError("cannot remove the stale socket " + path + ": " + SystemMessage(errno));
}

UnixSocketFile::~UnixSocketFile() {
  if (!created_) return;
  // Only the file this server made: another one may have taken the path since.
  struct stat status {};
  if (::lstat(settings_.path.c_str(), &status) == 0 && status.st_dev == device_ &&
      status.st_ino == inode_)
    ::unlink(settings_.path.c_str());
}

mode_t UnixSocketFile::RestrictUmask() { return ::umask(0177); }

void UnixSocketFile::RestoreUmask(mode_t previous) { ::umask(previous); }

void UnixSocketFile::TakeOwnership() {
  const std::string& path = settings_.path;
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0)
    throw SocketFileError(path + " is gone after bind: " + SystemMessage(errno));
  created_ = true;
  device_ = status.st_dev;
  inode_ = status.st_ino;
  if (!settings_.group.empty() && ::chown(path.c_str(), static_cast<uid_t>(-1), GroupId(settings_.group)) != 0)
    throw SocketFileError("cannot give " + path + " to group '" + settings_.group +
                          "': " + SystemMessage(errno));
  if (::chmod(path.c_str(), static_cast<mode_t>(settings_.mode)) != 0)
    throw SocketFileError("cannot set the mode of " + path + ": " + SystemMessage(errno));
}

}  // namespace host
