// A log file that stays within its bound: before a line that would take it past maxBytes, the
// file becomes PATH.1 (PATH.1 becomes PATH.2 and so on, PATH.<kept> is dropped) and a new PATH is
// begun. A line longer than the bound begins a file of its own, so one file never holds more than
// the bound or that one line.
//
// A rotation that cannot be made (another program holds PATH open without letting it be renamed,
// as a log viewer on Windows does) loses nothing: PATH and every generation stay as they are, PATH
// grows on past the bound, that is said once (TakeFailure), and the rotation is tried again once
// PATH has grown by the bound once more. Used by one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "host/base/Error.h"

namespace host {

class LogFileError : public Error {
 public:
  using Error::Error;
};

class RotatingLogFile {
 public:
  // Opens PATH to append to it; throws LogFileError when it cannot be opened, or when its path is
  // not a safe place for it (RefuseUntrustedLogFolder).
  RotatingLogFile(std::filesystem::path path, std::uint64_t maxBytes, unsigned keptGenerations);

  // Appends one whole line (its line break included) and flushes it, rotating first when it would
  // not fit. A failure is not thrown: the line is lost, and the failure is kept for TakeFailure.
  void Write(std::string_view line);

  // What went wrong since the last call, once per failure (a disk that stays full is reported once,
  // until a line is written again); for the log's other outputs.
  std::optional<std::string> TakeFailure();

  // The file of a generation: 0 is PATH itself, n is PATH.n.
  std::filesystem::path Generation(unsigned n) const;
  // PATH.rotating: PATH's name for the moment of a rotation, between its own and PATH.1's.
  std::filesystem::path Rotating() const;

 private:
  void Rotate();
  // `file` becomes PATH.1 and each generation moves one up; throws LogFileError, after undoing
  // what it had done, when a step cannot be made.
  void MoveInAsNewest(const std::filesystem::path& file);
  // After a failed rotation: PATH is written on, and the rotation tried again a bound later.
  void KeepWriting(const std::string& why);
  bool Open(std::ios::openmode mode);
  void Fail(std::string message);

  const std::filesystem::path path_;
  const std::uint64_t maxBytes_;
  const unsigned keptGenerations_;
  std::ofstream file_;
  std::uint64_t size_ = 0;
  // The size past which the next rotation is made: the bound, or after a failed one, a bound more.
  std::uint64_t rotateAt_;
  bool failing_ = false;
  bool rotationFailing_ = false;
  std::optional<std::string> failure_;
};

}  // namespace host
