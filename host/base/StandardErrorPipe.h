// The process's standard error (descriptor 2, shared by wxhost and the module it loads) turned into
// the writing end of a pipe, whose reading end is read here, and given back as it was.
#pragma once

#include <cstddef>
#include <string_view>

namespace host {

class StandardErrorPipe {
 public:
  // Throws Error when no pipe can be made.
  StandardErrorPipe();
  // Gives back standard error if that has not been done.
  ~StandardErrorPipe();
  StandardErrorPipe(const StandardErrorPipe&) = delete;
  StandardErrorPipe& operator=(const StandardErrorPipe&) = delete;

  // Blocks until bytes come; 0 once standard error has been given back and everything written
  // before that has been read.
  std::size_t Read(char* buffer, std::size_t size);

  // Standard error is again what it was; what is written to it afterwards goes there directly.
  void GiveBack();

  // Whether standard error was something before (a console, a file): a service has none.
  bool HadStandardError() const { return original_ >= 0; }
  // Writes to the standard error as it was, if there was one.
  void WriteToOriginal(std::string_view bytes);

 private:
  int readEnd_ = -1;
  int original_ = -1;   // a copy of standard error as it was; -1 when there was none
  int redirected_ = 2;  // the descriptor that the C library's stderr writes to
  bool givenBack_ = false;
  void* originalHandle_ = nullptr;  // Windows: the standard error handle as it was
};

}  // namespace host
