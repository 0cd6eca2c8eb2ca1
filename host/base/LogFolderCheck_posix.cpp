#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "host/base/LogFolderCheck.h"
#include "host/base/PathText.h"
#include "host/base/RotatingLogFile.h"

namespace host {
namespace {

bool TrustedOwner(const struct stat& info) {
  return info.st_uid == 0 || info.st_uid == ::geteuid();
}

bool OthersMayWrite(const struct stat& info) {
  const bool groupIsOther = info.st_gid != 0 && info.st_gid != ::getegid();
  return (info.st_mode & S_IWOTH) != 0 || ((info.st_mode & S_IWGRP) != 0 && groupIsOther);
}

[[noreturn]] void Refuse(const std::filesystem::path& logFile, const std::filesystem::path& place,
                         std::string_view why) {
  throw LogFileError("the log file " + PathText(logFile) +
                     " is not in a safe place: " + PathText(place) + " " + std::string(why) +
                     ", so another account could put a link to another file in the log file's "
                     "place; choose a folder that only the server's account (and root) may write "
                     "to, on a path that only they may change");
}

// Each entry from the root down to `folder` (links as themselves, not followed), `folder` last.
void CheckEntries(const std::filesystem::path& logFile, const std::filesystem::path& folder) {
  std::filesystem::path entry;
  for (auto part = folder.begin(); part != folder.end(); ++part) {
    entry /= *part;
    struct stat info {};
    // A missing entry: the open that follows names the failure.
    if (::lstat(entry.c_str(), &info) != 0) return;
    if (!TrustedOwner(info)) Refuse(logFile, entry, "belongs to another account");
    // A link is the server's or root's, in a folder that lets no one else swap it (the entry
    // before it was checked so); where it leads is checked on the resolved path.
    if (S_ISLNK(info.st_mode) || !OthersMayWrite(info)) continue;
    // In a sticky folder only an entry's owner may rename or remove it: a folder that others may
    // write to (/tmp) is safe to pass through, but not to hold the file, which is renamed and made
    // again when it rotates.
    if (std::next(part) == folder.end()) Refuse(logFile, entry, "may be written by other accounts");
    if ((info.st_mode & S_ISVTX) == 0)
      Refuse(logFile, entry, "may be written by other accounts, which could replace what is in it");
  }
}

}  // namespace

void RefuseUntrustedLogFolder(const std::filesystem::path& logFile) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(logFile, error);
  if (error) return;  // the open that follows names the failure
  // Not normalised: "link/.." is where the link leads, then up, as the system reads it.
  const std::filesystem::path folder = absolute.parent_path();
  // The path as given: its links must be the server's or root's, and sit where no one else can
  // swap them.
  CheckEntries(logFile, folder);
  // Where its links lead.
  const std::filesystem::path resolved = std::filesystem::canonical(folder, error);
  if (!error && resolved != folder) CheckEntries(logFile, resolved);
}

}  // namespace host
