// The file of a Unix-domain socket that the server listens on (POSIX only): made with a mode no
// wider than asked, given to the reverse proxy's group, and removed when the server stops. A file
// left behind by a server that is gone is removed before listening; a live server's is not.
#pragma once

#include <string>
#include <sys/types.h>

#include "host/base/Error.h"
#include "host/base/Limits.h"

namespace host {

// The path cannot be used: another server listens there, it is not a socket, the group is
// unknown, ... (the message says which).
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
  // Clears the way for a socket at `settings.path`: removes a stale socket file there.
  // Throws SocketFileError.
  explicit UnixSocketFile(UnixSocketSettings settings);
  ~UnixSocketFile();
  UnixSocketFile(const UnixSocketFile&) = delete;
  UnixSocketFile& operator=(const UnixSocketFile&) = delete;

  // Runs `bind`, which makes the file, under a umask that leaves it no permission for others,
  // then sets its mode and group and remembers it, so that only this file is removed at the end.
  // Throws SocketFileError (and what `bind` throws).
  template <typename Bind>
  void Create(Bind bind) {
    const mode_t previous = RestrictUmask();
    try {
      bind();
    } catch (...) {
      RestoreUmask(previous);
      throw;
    }
    RestoreUmask(previous);
    TakeOwnership();
  }

  const std::string& Path() const { return settings_.path; }

 private:
  static mode_t RestrictUmask();
  static void RestoreUmask(mode_t previous);
  void TakeOwnership();

  UnixSocketSettings settings_;
  bool created_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace host
