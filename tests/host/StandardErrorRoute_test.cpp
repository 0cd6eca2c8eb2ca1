// Standard error carried to the log's outputs: every line written to it, by whatever code, reaches
// every output whole, with its level; the console still gets what was written.
#include "host/base/StandardErrorRoute.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define close _close
#else
#include <unistd.h>
#endif

#include "../support/TemporaryFolder.h"
#include "host/base/Limits.h"
#include "wxlog/LogWriter.h"

namespace {

using host::Level;
using host::LogOutput;
using host::StandardErrorRoute;

using Received = std::vector<std::pair<Level, std::string>>;

class Collector : public LogOutput {
 public:
  explicit Collector(std::shared_ptr<Received> received) : received_(std::move(received)) {}
  void Write(Level level, std::string_view line) override { received_->emplace_back(level, line); }

 private:
  std::shared_ptr<Received> received_;
};

// Fails at its first line, and says so once.
class FailingOutput : public LogOutput {
 public:
  explicit FailingOutput(std::shared_ptr<Received> received) : received_(std::move(received)) {}
  void Write(Level level, std::string_view line) override {
    received_->emplace_back(level, line);
    if (!failed_) failure_ = "the disk is full";
    failed_ = true;
  }
  std::optional<std::string> TakeFailure() override { return std::exchange(failure_, std::nullopt); }

 private:
  std::shared_ptr<Received> received_;
  bool failed_ = false;
  std::optional<std::string> failure_;
};

// Standard error into a file for the length of a test, to see what the console would show.
class StandardErrorToFile {
 public:
  explicit StandardErrorToFile(const std::filesystem::path& path) : path_(path) {
    std::fflush(stderr);
    saved_ = dup(2);
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    dup2(fileno(file), 2);
    std::fclose(file);
  }
  ~StandardErrorToFile() { Restore(); }
  std::string Restore() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, 2);
      close(saved_);
      saved_ = -1;
    }
    std::ifstream file(path_, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  std::filesystem::path path_;
  int saved_ = -1;
};

void WriteRaw(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

TEST(StandardErrorRoute, EveryLineReachesEveryOutputWithItsLevel) {
  test_support::TemporaryFolder folder("stderr-route");
  StandardErrorToFile console(folder.Path() / "console.txt");
  auto first = std::make_shared<Received>();
  auto second = std::make_shared<Received>();
  const std::string moduleLine = "2026-12-12T20:49:51Z wxmodule warning: a signature \\x5C fails";
  const std::string longMessage(host::kMaxLogLineBytes, 'z');
  {
    std::vector<std::unique_ptr<LogOutput>> outputs;
    outputs.push_back(std::make_unique<Collector>(first));
    outputs.push_back(std::make_unique<Collector>(second));
    StandardErrorRoute route(std::move(outputs));
    // As the module writes (one call a line), as wxhost's own messages are written (in parts),
    // and what the C library's text mode makes of a line break.
    wxlog::LogWriter writer("wxmodule", 10, wxlog::WriteToStandardError);
    WriteRaw(moduleLine + "\n");
    std::fputs("wxhost: cannot listen on 127.0.0.1:80: ", stderr);
    std::fputs("in use\x1b[2J\n", stderr);
    WriteRaw("\n");
    WriteRaw("2026-12-12T20:49:52Z wxhost info: listening\r\n");
    WriteRaw("2026-12-12T20:49:53Z wxhost error: " + longMessage + "\n");
    writer.Write(Level::Error, "through the module's writer", {"here", 1},
                 wxlog::LogWriter::Clock::now());
    WriteRaw("a last line without its break");
  }
  const std::string shown = console.Restore();

  ASSERT_EQ(first->size(), 6u);
  EXPECT_EQ(*first, *second);
  const Received& lines = *first;
  EXPECT_EQ(lines[0], std::pair(Level::Warning, moduleLine + "\n"));
  // Not in the format: an error of wxhost, in the format, escaped.
  EXPECT_EQ(lines[1].first, Level::Error);
  EXPECT_TRUE(lines[1].second.ends_with(" wxhost error: cannot listen on 127.0.0.1:80: in use\\x1B[2J\n"))
      << lines[1].second;
  EXPECT_EQ(wxlog::LevelOfLogLine(lines[1].second), Level::Error);
  EXPECT_EQ(lines[2], std::pair(Level::Info, std::string("2026-12-12T20:49:52Z wxhost info: listening\n")));
  EXPECT_EQ(lines[3].first, Level::Error);
  EXPECT_LE(lines[3].second.size(), host::kMaxLogLineBytes + 40);
  EXPECT_TRUE(lines[3].second.ends_with("[cut: " +
                                        std::to_string(host::kMaxLogLineBytes + 35) +
                                        " bytes in all]\n"))
      << lines[3].second.substr(lines[3].second.size() - 60);
  EXPECT_EQ(lines[4].first, Level::Error);
  EXPECT_TRUE(lines[4].second.ends_with(" wxmodule error: through the module's writer\n"));
  EXPECT_TRUE(lines[5].second.ends_with(" wxhost error: a last line without its break\n"));

  // The console shows what was written, line by line, the empty line left out.
  EXPECT_NE(shown.find(moduleLine + "\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("wxhost: cannot listen on 127.0.0.1:80: in use\x1b[2J\n"), std::string::npos);
  EXPECT_NE(shown.find("through the module's writer\n"), std::string::npos);
  EXPECT_EQ(shown.find("\n\n"), std::string::npos);

  // Standard error is given back: it reaches the console directly again.
  WriteRaw("after the route\n");
  EXPECT_EQ(first->size(), 6u);
}

TEST(StandardErrorRoute, AnOutputsFailureIsSaidByTheOthers) {
  auto failing = std::make_shared<Received>();
  auto other = std::make_shared<Received>();
  {
    std::vector<std::unique_ptr<LogOutput>> outputs;
    outputs.push_back(std::make_unique<FailingOutput>(failing));
    outputs.push_back(std::make_unique<Collector>(other));
    StandardErrorRoute route(std::move(outputs));
    WriteRaw("2026-12-12T20:49:51Z wxhost info: one\n");
    WriteRaw("2026-12-12T20:49:52Z wxhost info: two\n");
  }
  // The failing output is not told of its own failure; the other one gets every line and the
  // failure once.
  EXPECT_EQ(*failing, (Received{{Level::Info, "2026-12-12T20:49:51Z wxhost info: one\n"},
                                {Level::Info, "2026-12-12T20:49:52Z wxhost info: two\n"}}));
  Received lines;
  Received failures;
  for (const auto& line : *other) (line.first == Level::Error ? failures : lines).push_back(line);
  EXPECT_EQ(lines, *failing);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(failures[0].second.ends_with(" wxhost error: the disk is full\n")) << failures[0].second;
}

}  // namespace
