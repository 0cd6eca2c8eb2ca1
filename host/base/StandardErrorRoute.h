// Carries every line written to standard error, by wxhost and by the module alike, to outputs
// beside it: the console it was (when there is one), a log file, the Windows Event Log. A thread
// of its own reads the lines through a pipe (StandardErrorPipe) and hands each whole line to each
// output; a writer is held only while the pipe is full, never by an output's failure.
//
// Lines in the one format (wxlog/LogFormat.h) keep their text and give their level; a line in no
// format (wxhost's own "wxhost: ..." messages) becomes an error line of wxhost in the format, with
// its text escaped. The console gets the lines as they were written.
#pragma once

#include <memory>
#include <thread>
#include <vector>

#include "host/base/LogOutput.h"
#include "host/base/StandardErrorPipe.h"

namespace host {

class StandardErrorRoute {
 public:
  // Takes over standard error at once. Throws Error when it cannot.
  explicit StandardErrorRoute(std::vector<std::unique_ptr<LogOutput>> outputs);
  // Gives standard error back, then carries what is left in the pipe and ends the thread.
  ~StandardErrorRoute();
  StandardErrorRoute(const StandardErrorRoute&) = delete;
  StandardErrorRoute& operator=(const StandardErrorRoute&) = delete;

 private:
  void Carry();
  void CarryLine(std::string_view written);
  void SayToOthers(const LogOutput& failed, const std::string& message);

  StandardErrorPipe pipe_;
  std::vector<std::unique_ptr<LogOutput>> outputs_;
  std::thread thread_;
};

}  // namespace host
