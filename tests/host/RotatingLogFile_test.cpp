// The log file of --log-file: it never grows past its bound, keeps its generations in order and
// loses its oldest lines, never its newest.
#include "host/base/RotatingLogFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../support/TemporaryFolder.h"
#include "LogFileLines.h"

namespace {

using host::RotatingLogFile;

using host::testing::Contents;
using host::testing::Line;

TEST(RotatingLogFile, GenerationsHoldTheNewestLinesInOrderWithinTheBound) {
  struct Case {
    std::uint64_t maxBytes;
    unsigned kept;
    int lines;
  };
  for (const Case c : {Case{64, 3, 40}, Case{100, 1, 25}, Case{1024, 3, 10}, Case{40, 0, 12}}) {
    SCOPED_TRACE("bound " + std::to_string(c.maxBytes) + ", kept " + std::to_string(c.kept));
    test_support::TemporaryFolder folder("rotating-log");
    const auto path = folder.Path() / "wxhost.log";
    RotatingLogFile file(path, c.maxBytes, c.kept);
    for (int n = 0; n < c.lines; ++n) file.Write(Line(n));

    // Oldest generation first, then the current file: the newest lines, consecutive, each whole.
    std::string all;
    for (unsigned g = c.kept + 1; g-- > 0;) {
      const auto generation = file.Generation(g);
      if (!std::filesystem::exists(generation)) continue;
      const std::string text = Contents(generation);
      EXPECT_LE(text.size(), c.maxBytes) << generation;
      EXPECT_FALSE(text.empty()) << generation;
      EXPECT_EQ(text.back(), '\n') << generation;
      // A file was renamed only when the next line no longer fitted.
      if (g > 0) EXPECT_GT(text.size() + Line(c.lines).size(), c.maxBytes) << generation;
      all += text;
    }
    EXPECT_FALSE(std::filesystem::exists(file.Generation(c.kept + 1)));
    std::string expected;
    for (int n = c.lines; n-- > 0;) {
      const std::string candidate = Line(n) + expected;
      if (all.size() < candidate.size()) break;
      expected = candidate;
    }
    EXPECT_EQ(all, expected);
    EXPECT_TRUE(all.ends_with(Line(c.lines - 1)));
    std::string everyLine;
    for (int n = 0; n < c.lines; ++n) everyLine += Line(n);
    if (everyLine.size() <= c.maxBytes) EXPECT_EQ(all, everyLine);
    EXPECT_EQ(file.TakeFailure(), std::nullopt);
  }
}

TEST(RotatingLogFile, AppendsToAnExistingFileAndCountsWhatItHolds) {
  test_support::TemporaryFolder folder("rotating-log");
  const auto path = folder.Path() / "wxhost.log";
  std::ofstream(path, std::ios::binary) << std::string(90, 'x') << "\n";
  {
    RotatingLogFile file(path, 100, 2);
    file.Write("short\n");  // 97 bytes: still fits
    EXPECT_EQ(Contents(path), std::string(90, 'x') + "\nshort\n");
    file.Write("next\n");  // 102 would not
  }
  EXPECT_EQ(Contents(path), "next\n");
  EXPECT_EQ(Contents(path.string() + ".1"), std::string(90, 'x') + "\nshort\n");
}

TEST(RotatingLogFile, ALineLongerThanTheBoundHasAFileOfItsOwn) {
  test_support::TemporaryFolder folder("rotating-log");
  const auto path = folder.Path() / "wxhost.log";
  RotatingLogFile file(path, 32, 2);
  const std::string longLine = std::string(50, 'y') + "\n";
  file.Write("before\n");
  file.Write(longLine);
  file.Write("after\n");
  EXPECT_EQ(Contents(file.Generation(2)), "before\n");
  EXPECT_EQ(Contents(file.Generation(1)), longLine);
  EXPECT_EQ(Contents(path), "after\n");
}

TEST(RotatingLogFile, AFileThatCannotBeOpenedIsAnError) {
  test_support::TemporaryFolder folder("rotating-log");
  EXPECT_THROW(RotatingLogFile(folder.Path() / "no such folder" / "wxhost.log", 1024, 3),
               host::LogFileError);
  // A folder where the file should be.
  EXPECT_THROW(RotatingLogFile(folder.Path(), 1024, 3), host::LogFileError);
}

// A generation that cannot be moved (a folder stands in its place) keeps the rotation from being
// made. Nothing is lost: the file grows on past its bound, which is said once, and the rotation
// is tried again only once the file has grown by its bound once more; then it is made.
TEST(RotatingLogFile, ARotationThatCannotBeMadeLosesNothingIsSaidOnceAndIsTriedABoundLater) {
  test_support::TemporaryFolder folder("rotating-log");
  const auto path = folder.Path() / "wxhost.log";
  RotatingLogFile file(path, 20, 1);
  std::filesystem::create_directories(file.Generation(1) / "in the way");
  file.Write("first line\n");
  file.Write("second line\n");  // past the bound: the rotation fails
  const auto failure = file.TakeFailure();
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->find("wxhost.log"), std::string::npos) << *failure;
  EXPECT_EQ(file.TakeFailure(), std::nullopt);
  EXPECT_EQ(Contents(path), "first line\nsecond line\n");
  file.Write("third line\n");  // a bound past the failed rotation: it fails again, unsaid
  EXPECT_EQ(file.TakeFailure(), std::nullopt);
  EXPECT_EQ(Contents(path), "first line\nsecond line\nthird line\n");
  EXPECT_TRUE(std::filesystem::is_directory(file.Generation(1) / "in the way"));

  std::filesystem::remove_all(file.Generation(1));
  file.Write("x\n");  // within a bound of the last try: not rotated yet
  EXPECT_EQ(Contents(path), "first line\nsecond line\nthird line\nx\n");
  file.Write("fourth line\n");
  EXPECT_EQ(Contents(file.Generation(1)), "first line\nsecond line\nthird line\nx\n");
  EXPECT_EQ(Contents(path), "fourth line\n");
  EXPECT_EQ(file.TakeFailure(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(file.Generation(2)));
  EXPECT_FALSE(std::filesystem::exists(file.Rotating()));
}

// A rotation cut short (the server ended between its renames) leaves the file under its rotating
// name: the next rotation puts it in its place, newer than the generations and older than the file.
TEST(RotatingLogFile, AFileLeftByARotationCutShortTakesItsPlace) {
  test_support::TemporaryFolder folder("rotating-log");
  const auto path = folder.Path() / "wxhost.log";
  std::ofstream(path.string() + ".1", std::ios::binary) << "older\n";
  std::ofstream(path.string() + ".rotating", std::ios::binary) << "cut short\n";
  RotatingLogFile file(path, 16, 3);
  file.Write("current\n");
  file.Write("next line\n");
  EXPECT_EQ(Contents(file.Generation(3)), "older\n");
  EXPECT_EQ(Contents(file.Generation(2)), "cut short\n");
  EXPECT_EQ(Contents(file.Generation(1)), "current\n");
  EXPECT_EQ(Contents(path), "next line\n");
  EXPECT_FALSE(std::filesystem::exists(file.Rotating()));
  EXPECT_EQ(file.TakeFailure(), std::nullopt);
}

}  // namespace

#ifndef _WIN32
// Another account that may write to the folder could replace the file by a link to any file.
TEST(RotatingLogFileFolder, AFolderOthersMayWriteToIsRefused) {
  test_support::TemporaryFolder folder("rotating-log");
  const auto path = folder.Path() / "wxhost.log";
  for (const auto mode : {std::filesystem::perms::others_write, std::filesystem::perms::group_write}) {
    std::filesystem::permissions(folder.Path(), mode, std::filesystem::perm_options::add);
    const bool groupIsOurs = mode == std::filesystem::perms::group_write;
    if (groupIsOurs) {
      // A folder writable by the server's own group is the server's.
      EXPECT_NO_THROW(RotatingLogFile(path, 1024, 1));
    } else {
      EXPECT_THROW(RotatingLogFile(path, 1024, 1), host::LogFileError);
      EXPECT_FALSE(std::filesystem::exists(path)) << "nothing is made there";
    }
    std::filesystem::permissions(folder.Path(), mode, std::filesystem::perm_options::remove);
  }
  EXPECT_NO_THROW(RotatingLogFile(path, 1024, 1));
}
#endif
