// The log file held open by another program the way a log viewer holds it on Windows: reading,
// letting others read and write it, but not rename or delete it. No rotation can be made then,
// and none may lose a line or a generation.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../support/TemporaryFolder.h"
#include "LogFileLines.h"
#include "host/base/RotatingLogFile.h"
#include "host/service/WindowsHandles.h"

namespace {

using host::RotatingLogFile;

constexpr std::uint64_t kBound = 100;
constexpr unsigned kKept = 3;
constexpr int kMostLines = 1000;  // far more than any loop below needs

using host::testing::Contents;
using host::testing::Line;

host::KernelHandle OpenAsALogViewer(const std::filesystem::path& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return host::KernelHandle(file == INVALID_HANDLE_VALUE ? nullptr : file);
}

// "wxhost.log 412 bytes, wxhost.log.1 96 bytes, ...": what a failure shows, and the test's record.
std::string Listing(const RotatingLogFile& file) {
  std::string listing;
  for (unsigned g = 0; g <= kKept + 1; ++g) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file.Generation(g), error);
    if (!error)
      listing += (listing.empty() ? "" : ", ") + file.Generation(g).filename().string() + " " +
                 std::to_string(size) + " bytes";
  }
  return listing;
}

TEST(RotatingLogFileHeldOpen, RotationsWhileAViewerHoldsTheFileLoseNothing) {
  test_support::TemporaryFolder folder("rotating-log");
  const auto path = folder.Path() / "wxhost.log";
  RotatingLogFile file(path, kBound, kKept);
  int n = 0;
  for (; n < kMostLines && !std::filesystem::exists(file.Generation(kKept)); ++n)
    file.Write(Line(n));
  ASSERT_TRUE(std::filesystem::exists(file.Generation(kKept))) << Listing(file);
  std::string generations[kKept + 1];
  for (unsigned g = 0; g <= kKept; ++g) generations[g] = Contents(file.Generation(g));

  {
    const host::KernelHandle viewer = OpenAsALogViewer(path);
    ASSERT_TRUE(viewer) << "error " << GetLastError();
    // A rotation is tried each time the file has grown by its bound: at least three of them
    // before it holds four bounds.
    std::string written;
    const std::uint64_t start = generations[0].size();
    for (; n < kMostLines && start + written.size() < (kKept + 1) * kBound; ++n) {
      file.Write(Line(n));
      written += Line(n);
    }
    RecordProperty("files after the rotations tried while held", Listing(file));
    for (unsigned g = 1; g <= kKept; ++g)
      EXPECT_EQ(Contents(file.Generation(g)), generations[g]) << g << ": " << Listing(file);
    EXPECT_EQ(Contents(path), generations[0] + written) << Listing(file);
    EXPECT_FALSE(std::filesystem::exists(file.Generation(kKept + 1))) << Listing(file);
    EXPECT_FALSE(std::filesystem::exists(file.Rotating()));

    const auto failure = file.TakeFailure();
    ASSERT_TRUE(failure.has_value()) << "the failed rotations are said";
    EXPECT_NE(failure->find(path.filename().string()), std::string::npos) << *failure;
    EXPECT_EQ(file.TakeFailure(), std::nullopt) << "and said once";
  }

  // The viewer gone, the next try rotates the whole grown file; the oldest generation goes.
  std::string rotated = Contents(path);
  std::string line;
  for (int tried = 0; tried < kMostLines; ++tried) {
    line = Line(n++);
    file.Write(line);
    if (Contents(path) == line) break;
    rotated += line;
  }
  EXPECT_EQ(Contents(path), line) << Listing(file);
  EXPECT_EQ(Contents(file.Generation(1)), rotated) << Listing(file);
  EXPECT_EQ(Contents(file.Generation(2)), generations[1]);
  EXPECT_EQ(Contents(file.Generation(3)), generations[2]);
  EXPECT_EQ(file.TakeFailure(), std::nullopt);
}

}  // namespace
