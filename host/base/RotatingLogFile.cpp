#include "host/base/RotatingLogFile.h"

#include <system_error>
#include <vector>

#include "host/base/LogFolderCheck.h"
#include "host/base/PathText.h"

namespace host {

RotatingLogFile::RotatingLogFile(std::filesystem::path path, std::uint64_t maxBytes,
                                 unsigned keptGenerations)
    : path_(std::move(path)),
      maxBytes_(maxBytes),
      keptGenerations_(keptGenerations),
      rotateAt_(maxBytes) {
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

std::filesystem::path RotatingLogFile::Rotating() const {
  std::filesystem::path rotating = path_;
  rotating += ".rotating";
  return rotating;
}

bool RotatingLogFile::Open(std::ios::openmode mode) {
  file_.close();
  file_.clear();
  file_.open(path_, std::ios::binary | std::ios::out | mode);
  return file_.is_open();
}

void RotatingLogFile::Write(std::string_view line) {
  if (size_ > 0 && size_ + line.size() > rotateAt_) Rotate();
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

// PATH is renamed first, so that a PATH that cannot be renamed leaves every generation as it is.
void RotatingLogFile::Rotate() {
  file_.close();
  if (keptGenerations_ == 0) {
    size_ = 0;
    Open(std::ios::trunc);
    return;
  }
  const std::filesystem::path rotating = Rotating();
  try {
    std::error_code error;
    // Left by a rotation that was cut short: its lines come before PATH's.
    if (std::filesystem::exists(rotating, error)) MoveInAsNewest(rotating);
    std::filesystem::rename(path_, rotating, error);
    if (error)
      throw LogFileError("it cannot be renamed to " + PathText(rotating) + " (" + error.message() +
                         ")");
    try {
      MoveInAsNewest(rotating);
    } catch (const LogFileError&) {
      // Its lines go on in PATH; should even that fail, the next rotation moves them in.
      std::filesystem::rename(rotating, path_, error);
      throw;
    }
  } catch (const LogFileError& error) {
    KeepWriting(error.what());
    return;
  }
  rotationFailing_ = false;
  rotateAt_ = maxBytes_;
  size_ = 0;
  Open(std::ios::trunc);
}

// Each generation moves one up, the oldest to the name past those kept, which is removed only
// once every other step has been made: a step that fails is undone, and no generation is lost.
void RotatingLogFile::MoveInAsNewest(const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  const fs::path dropped = Generation(keptGenerations_ + 1);
  std::error_code error;
  fs::remove(dropped, error);
  if (error)
    throw LogFileError("the oldest file " + PathText(dropped) + " cannot be removed (" +
                       error.message() + ")");
  std::vector<unsigned> moved;  // in the order they were moved
  const auto undo = [&] {
    std::error_code ignored;
    for (auto n = moved.rbegin(); n != moved.rend(); ++n)
      fs::rename(Generation(*n + 1), Generation(*n), ignored);
  };
  for (unsigned n = keptGenerations_; n >= 1; --n) {
    const fs::file_type type = fs::symlink_status(Generation(n), error).type();
    if (type == fs::file_type::not_found) continue;
    if (type != fs::file_type::regular) {
      undo();
      throw LogFileError(PathText(Generation(n)) + " is not a file");
    }
    fs::rename(Generation(n), Generation(n + 1), error);
    if (error) {
      undo();
      throw LogFileError(PathText(Generation(n)) + " cannot be renamed to " +
                         PathText(Generation(n + 1)) + " (" + error.message() + ")");
    }
    moved.push_back(n);
  }
  fs::rename(file, Generation(1), error);
  if (error) {
    undo();
    throw LogFileError(PathText(file) + " cannot be renamed to " + PathText(Generation(1)) + " (" +
                       error.message() + ")");
  }
  // Should it stay, the next rotation removes it first.
  fs::remove(dropped, error);
}

void RotatingLogFile::KeepWriting(const std::string& why) {
  if (!rotationFailing_) {
    rotationFailing_ = true;
    failure_ = "cannot rotate the log file " + PathText(path_) + ": " + why +
               "; it is kept, with every earlier file, and grows past its bound until a rotation "
               "succeeds (tried again each time it has grown by its bound)";
  }
  Open(std::ios::app);
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path_, error);
  if (!error) size_ = size;
  rotateAt_ = size_ + maxBytes_;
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
