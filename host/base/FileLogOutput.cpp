/*
 * Wraps RotatingLogFile as a LogOutput, so the code that carries log lines writes to the rotating
 * file through the same interface as its other outputs.
 */
#include "host/base/FileLogOutput.h"

#include "host/base/RotatingLogFile.h"

namespace host {
namespace {

class FileLogOutput : public LogOutput {
 public:
  FileLogOutput(const std::filesystem::path& path, std::uint64_t maxBytes, unsigned kept)
      : file_(path, maxBytes, kept) {}

  // The level is ignored: the file gets the line's text exactly as formatted.
  void Write(Level, std::string_view line) override { file_.Write(line); }
  // Write failures are held by the file and handed over only when asked for here.
  std::optional<std::string> TakeFailure() override { return file_.TakeFailure(); }

 private:
  RotatingLogFile file_;
};

}  // namespace

std::unique_ptr<LogOutput> MakeFileLogOutput(const std::filesystem::path& path,
                                             std::uint64_t maxBytes, unsigned keptGenerations) {
  return std::make_unique<FileLogOutput>(path, maxBytes, keptGenerations);
}

}  // namespace host
