#include "host/base/RotatingLogFile.h"

#include <system_error>

#include "host/base/LogFolderCheck.h"
#include "host/base/PathText.h"

namespace host {

RotatingLogFile::RotatingLogFile(std::filesystem::path path, std::uint64_t maxBytes,
                                 unsigned keptGenerations)
    : path_(std::move(path)), maxBytes_(maxBytes), keptGenerations_(keptGenerations) {
  RefuseUntrustedLogFolder(path_);
  if (!Open(std::ios::app))
    throw LogFileError("cannot open the log file " + PathText(path_) + " to append to it");
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path_, error);
  size_ = error ? 0 : size;
}

std::filesystem::path RotatingLogFile::Generation(unsigned n) const {
  std::filesystem::path generation = path_;
  if (n > 0) {
    generation += ".";
    generation += std::to_string(n);
  }
  return generation;
}

bool RotatingLogFile::Open(std::ios::openmode mode) {
  file_.close();
  file_.clear();
  file_.open(path_, std::ios::binary | std::ios::out | mode);
  return file_.is_open();
}

void RotatingLogFile::Write(std::string_view line) {
  if (size_ > 0 && size_ + line.size() > maxBytes_) Rotate();
  // After a failed write the file is opened again, so that a disk with room again is written to.
  if (!file_.is_open() && !Open(std::ios::app)) {
    Fail("cannot open the log file " + PathText(path_) + "; its lines are lost until it can be");
    return;
  }
  file_.write(line.data(), static_cast<std::streamsize>(line.size()));
  file_.flush();
  if (!file_) {
    file_.close();
    Fail("cannot write to the log file " + PathText(path_) + "; its lines are lost until it can be");
    return;
  }
  size_ += line.size();
  failing_ = false;
}

void RotatingLogFile::Rotate() {
  file_.close();
  std::error_code error;
  if (keptGenerations_ > 0) {
    std::filesystem::remove(Generation(keptGenerations_), error);
    for (unsigned n = keptGenerations_ - 1; n >= 1 && !error; --n) {
      if (std::filesystem::exists(Generation(n), error))
        std::filesystem::rename(Generation(n), Generation(n + 1), error);
    }
    if (!error) std::filesystem::rename(path_, Generation(1), error);
  }
  // The bound holds even when the file cannot be renamed (another program holds it open without
  // letting it be renamed, say): it is begun afresh, losing its lines rather than growing.
  if (error)
    Fail("cannot rename the log file " + PathText(path_) + " to " + PathText(Generation(1)) +
         " (" + error.message() + "); it is begun afresh, its earlier lines are lost");
  size_ = 0;
  Open(std::ios::trunc);
}

void RotatingLogFile::Fail(std::string message) {
  if (failing_) return;
  failing_ = true;
  failure_ = std::move(message);
}

std::optional<std::string> RotatingLogFile::TakeFailure() {
  std::optional<std::string> failure = std::move(failure_);
  failure_.reset();
  return failure;
}

}  // namespace host
