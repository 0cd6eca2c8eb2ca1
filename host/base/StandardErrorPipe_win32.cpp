#include "host/base/StandardErrorPipe.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/base/Error.h"
#include "host/base/Limits.h"

namespace host {
namespace {

bool IsOpen(int descriptor) {
  if (descriptor < 0) return false;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  // The C library marks the standard streams of a process without a console with -2.
  return handle != INVALID_HANDLE_VALUE && handle != nullptr &&
         handle != reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
}

// A process started without standard handles (a service) has a stderr stream with no descriptor
// behind it, which the pipe cannot replace: the stream is given one that writes nowhere. Reopening
// it does that where the C library marks the stream's descriptor open anyway (Windows's own
// msvcrt.dll); where it will not reopen a stream without one (wine's), the stream, whose layout is
// msvcrt's public FILE, is pointed at a descriptor of its own.
int GiveStandardErrorADescriptor() {
  if (std::freopen("NUL", "wb", stderr) != nullptr) {
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return _fileno(stderr);
  }
  const int nowhere = _open("NUL", _O_WRONLY | _O_BINARY);
  if (nowhere < 0) return -1;
  stderr->_file = nowhere;
  stderr->_flag = _IOWRT | _IONBF;
  return nowhere;
}

}  // namespace

// The C library's stream and descriptors are shared by wxhost and the module (both use the
// system's C library, msvcrt.dll), so redirecting the descriptor under stderr carries the module's
// lines too; the process's standard handle follows, for code that writes to the handle.
StandardErrorPipe::StandardErrorPipe() {
  int ends[2];
  if (_pipe(ends, static_cast<unsigned>(kLogPipeReadBytes), _O_BINARY | _O_NOINHERIT) != 0)
    throw Error(std::string("cannot make a pipe for the log: ") + std::strerror(errno));
  std::fflush(stderr);
  originalHandle_ = GetStdHandle(STD_ERROR_HANDLE);
  redirected_ = _fileno(stderr);
  if (IsOpen(redirected_))
    original_ = _dup(redirected_);
  else
    redirected_ = GiveStandardErrorADescriptor();
  if (redirected_ < 0 || _dup2(ends[1], redirected_) != 0) {
    const int error = errno;
    _close(ends[0]);
    _close(ends[1]);
    if (original_ >= 0) _close(original_);
    throw Error(std::string("cannot turn standard error into the log's pipe: ") +
                std::strerror(error));
  }
  _close(ends[1]);
  SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(redirected_)));
  readEnd_ = ends[0];
}

StandardErrorPipe::~StandardErrorPipe() {
  GiveBack();
  _close(readEnd_);
  if (original_ >= 0) _close(original_);
}

std::size_t StandardErrorPipe::Read(char* buffer, std::size_t size) {
  const int count = _read(readEnd_, buffer, static_cast<unsigned>(size));
  return count > 0 ? static_cast<std::size_t>(count) : 0;
}

void StandardErrorPipe::GiveBack() {
  if (givenBack_) return;
  givenBack_ = true;
  std::fflush(stderr);
  // Replacing the descriptor closes the pipe's last writing end: the reader sees its end.
  if (original_ >= 0)
    _dup2(original_, redirected_);
  else
    _close(redirected_);
  SetStdHandle(STD_ERROR_HANDLE, static_cast<HANDLE>(originalHandle_));
}

void StandardErrorPipe::WriteToOriginal(std::string_view bytes) {
  while (original_ >= 0 && !bytes.empty()) {
    const int count = _write(original_, bytes.data(), static_cast<unsigned>(bytes.size()));
    if (count <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

}  // namespace host
