// Where the log file may be. The file is opened, renamed and begun afresh by its path, and an open
// follows links: an account that could replace the file's folder, or any folder or link on the way
// to it, could have the server append to or empty a file of its choice.
#pragma once

#include <filesystem>

namespace host {

// Throws LogFileError unless the log file's path is trusted as logrotate and OpenSSH trust theirs:
// on POSIX systems, every folder and link from the root to the file's folder, on the path as given
// and on the path its links lead to, is owned by root or the server's account; a folder on the way
// that others may write to is sticky (they cannot replace what is in it), and the file's own folder
// may be written by no other account (a group other than root's or the server's counts as other).
// On Windows the folders' access lists decide and nothing is checked here.
void RefuseUntrustedLogFolder(const std::filesystem::path& logFile);

}  // namespace host
