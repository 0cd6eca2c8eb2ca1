/*
 * Swaps descriptor 2 for the writing end of a pipe and reads the other end. The constructor keeps
 * a copy of the old descriptor, Read drains the pipe, and GiveBack restores descriptor 2, which
 * ends the reading.
 */
#include "host/base/StandardErrorPipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/base/Error.h"

namespace host {

StandardErrorPipe::StandardErrorPipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0)
    throw Error(std::string("cannot make a pipe for the log: ") + std::strerror(errno));
  // Flushed first, so bytes buffered for the old standard error do not go into the pipe.
  std::fflush(stderr);
  // The copy is put at 3 or above, clear of 0 to 2. It is -1 when standard error was not open,
  // which HadStandardError reports.
  original_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (dup2(ends[1], STDERR_FILENO) < 0) {
    const int error = errno;
    close(ends[0]);
    close(ends[1]);
    if (original_ >= 0) close(original_);
    throw Error(std::string("cannot turn standard error into the log's pipe: ") +
                std::strerror(error));
  }
  // From here only descriptor 2 holds the writing end, so giving it back ends the reader's input.
  close(ends[1]);
  readEnd_ = ends[0];
}

StandardErrorPipe::~StandardErrorPipe() {
  GiveBack();
  close(readEnd_);
  if (original_ >= 0) close(original_);
}

std::size_t StandardErrorPipe::Read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t count = read(readEnd_, buffer, size);
    if (count >= 0) return static_cast<std::size_t>(count);
    // Any failure other than an interrupted call is taken as the end, like 0.
    if (errno != EINTR) return 0;
  }
}

void StandardErrorPipe::GiveBack() {
  if (givenBack_) return;
  givenBack_ = true;
  std::fflush(stderr);
  // Replacing descriptor 2 closes the pipe's last writing end: the reader sees its end.
  if (original_ >= 0)
    dup2(original_, STDERR_FILENO);
  else
    close(STDERR_FILENO);
}

void StandardErrorPipe::WriteToOriginal(std::string_view bytes) {
  while (original_ >= 0 && !bytes.empty()) {
    const ssize_t count = write(original_, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    // A write that fails or writes nothing drops the rest.
    if (count <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

}  // namespace host
