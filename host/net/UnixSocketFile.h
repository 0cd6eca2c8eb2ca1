// The file of a Unix-domain socket that the server listens on (POSIX only).
//
// The folder of the path may be one that other accounts can write in, so nothing is ever done to
// the file through the path, where it could be swapped for a link to another file between a look
// and a change. The socket is bound in a private folder made beside the path (mode 0700: no
// other account can reach into it), given its group and mode there, listened on, and only then
// put at the path, without replacing anything that is there. So the path never holds a socket
// that is not yet accepting or has other permissions than asked, and a second server started on
// the same path never mistakes the first one's socket for a stale one. A file left behind by a
// server that is gone is removed first; a live server's socket, or anything that is not a socket,
// is refused. The file is removed when the server stops, if it is still the one this server made.
#pragma once

#include <sys/types.h>

#include <string>

#include "host/base/Error.h"
#include "host/base/Limits.h"
#include "host/net/FileDescriptor.h"

namespace host {

// The path cannot be used: another server listens there, it is not a socket, the group is
// unknown, ... (the message says which, and names the path).
class SocketFileError : public Error {
 public:
  using Error::Error;
};

struct UnixSocketSettings {
  std::string path;
  unsigned mode = kDefaultSocketMode;
  std::string group;  // empty: the group the file is made with (the server's)
};

class UnixSocketFile {
 public:
  // Makes the private folder beside `settings.path`. Throws SocketFileError.
  explicit UnixSocketFile(UnixSocketSettings settings);
  // Removes the private folder, and the socket at the path if it is still the one made here.
  ~UnixSocketFile();
  UnixSocketFile(const UnixSocketFile&) = delete;
  UnixSocketFile& operator=(const UnixSocketFile&) = delete;

  // Where the socket is to be bound: in the private folder.
  const std::string& BindPath() const { return bindPath_; }

  // Runs `bind`, which makes the socket at BindPath(), under a umask that leaves others no
  // permission; gives it its group and mode; runs `listen`; then puts it at the path, removing a
  // stale socket there first. Throws SocketFileError (and what `bind` and `listen` throw).
  template <typename Bind, typename Listen>
  void Create(Bind bind, Listen listen) {
    const mode_t previous = RestrictUmask();
    try {
      bind();
    } catch (...) {
      RestoreUmask(previous);
      throw;
    }
    RestoreUmask(previous);
    SetPermissions();
    listen();
    Place();
  }

  const std::string& Path() const { return settings_.path; }

 private:
  static mode_t RestrictUmask();
  static void RestoreUmask(mode_t previous);
  void MakePrivateFolder();
  void RemovePrivateFolder();
  void SetPermissions();
  void Place();
  // Puts the socket at the path unless something is there; false when something is.
  bool MoveIntoPlace();
  // Removes what is at the path if it is a socket that no one listens on; throws when it is
  // anything else.
  void RemoveStale();
  // The path names the socket made here.
  bool PathIsOurs() const;

  UnixSocketSettings settings_;
  std::string name_;         // the file's name in its folder
  std::string privateName_;  // the private folder's name in the same folder
  std::string bindPath_;
  long groupId_ = -1;       // -1: the group is left as it is
  FileDescriptor folder_;   // the folder of the path
  FileDescriptor private_;  // the private folder
  bool placed_ = false;
  dev_t device_ = 0;  // of the socket made here
  ino_t inode_ = 0;
};

}  // namespace host
