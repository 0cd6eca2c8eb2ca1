#include "os/ConfinedFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/ModificationTime.h"
#include "tests/support/TemporaryFolder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Built from a u8string, the path takes the bytes as UTF-8 rather than in the narrow system
// encoding.
fs::path Utf8Path(std::string_view name) { return fs::path(std::u8string(name.begin(), name.end())); }

struct ConfinedFolderFixture : ::testing::Test {
  void SetUp() override {
    fs::create_directories(inside / "sub");
    Write(inside / "a.txt", "alpha");
    Write(inside / "sub" / "b.txt", "beta");
    // This file sits outside the confined folder, as the target of every attempt to escape it.
    Write(folder / "secret.txt", "outside");
  }
  static void Write(const fs::path& at, const std::string& bytes) {
    // Binary mode writes the bytes unchanged, and the temporary stream closes at the end of the
    // statement, so the file is complete before the next step.
    std::ofstream(at, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // The content of the file opened at `name`, or "<none>".
  std::string Read(const os::ConfinedFolder& confined, std::string_view name) const {
    const os::ConfinedFile file = confined.Open(name);
    if (!file.IsOpen()) return "<none>";
    // Preset to non-empty text: if ReadAll appended instead of replacing, the size check below
    // would fail.
    std::string bytes = "left from before";
    EXPECT_TRUE(file.ReadAll(bytes, 1024));
    EXPECT_EQ(bytes.size(), file.Facts().size);
    return bytes;
  }

  // Members initialise in declaration order, so the temporary folder exists before the paths refer
  // to it and `confined` comes last; `inside / ""` adds the trailing separator.
  test_support::TemporaryFolder temporary{"wx-confined"};
  const fs::path& folder = temporary.Path();
  const fs::path inside = folder / "inside";
  const os::ConfinedFolder confined{(inside / "").u16string()};
};

TEST_F(ConfinedFolderFixture, OpensRegularFilesInsideOnly) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a.txt", "alpha"},   {"sub/b.txt", "beta"},  {"missing.txt", "<none>"}, {"sub", "<none>"},
      {"sub/", "<none>"},   {"", "<none>"},         {"/a.txt", "<none>"},      {"sub//b.txt", "<none>"},
      {"./a.txt", "<none>"}, {"../secret.txt", "<none>"}, {"sub/../a.txt", "<none>"},
      {"a.txt/", "<none>"},  {"a.txt/x", "<none>"},
  };
  for (const auto& [name, content] : cases) EXPECT_EQ(Read(confined, name), content) << name;
  // The folder given with or without its separator.
  EXPECT_EQ(Read(os::ConfinedFolder(inside.u16string()), "a.txt"), "alpha");
}

TEST_F(ConfinedFolderFixture, NamesOutsideAsciiOpenTheirFile) {
  // Read passes the same UTF-8 bytes as the name, so Open must take its names as UTF-8.
  const fs::path name = inside / Utf8Path("\xE6\xB5\x8B\xE8\xAF\x95 \xC3\xA9.txt");
  Write(name, "unicode");
  if (!fs::exists(name)) GTEST_SKIP() << "the file system here takes no such name";
  EXPECT_EQ(Read(confined, "\xE6\xB5\x8B\xE8\xAF\x95 \xC3\xA9.txt"), "unicode");
}

TEST_F(ConfinedFolderFixture, NoLinkIsFollowed) {
  const std::pair<const char*, fs::path> links[] = {
      {"out.txt", folder / "secret.txt"},  // a file outside
      {"in.txt", inside / "a.txt"},        // a file inside: not followed either
  };
  // A link is refused even when its target lies inside, so no link is followed at all.
  for (const auto& [name, target] : links) {
    std::error_code error;
    fs::create_symlink(target, inside / name, error);
    // Skipped where this system cannot create symbolic links.
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    EXPECT_EQ(Read(confined, name), "<none>") << name;
  }
  std::error_code error;
  // File links already worked above, so a failure to create a directory link is a real failure.
  fs::create_directory_symlink(folder, inside / "up", error);
  ASSERT_FALSE(error) << error.message();
  EXPECT_EQ(Read(confined, "up/secret.txt"), "<none>");
  EXPECT_EQ(Read(confined, "up/inside/a.txt"), "<none>");
}

// The folder itself may be a link: it is where the operator put it.
TEST_F(ConfinedFolderFixture, TheFolderItselfMayBeALink) {
  std::error_code error;
  fs::create_directory_symlink(inside, folder / "linked", error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  // Given without a trailing separator.
  const os::ConfinedFolder linked((folder / "linked").u16string());
  EXPECT_EQ(Read(linked, "a.txt"), "alpha");
  EXPECT_EQ(Read(linked, "sub/b.txt"), "beta");
}

TEST_F(ConfinedFolderFixture, AMissingFolderHasNoFiles) {
  // A missing folder, and a file standing where the folder should be, both open nothing.
  EXPECT_EQ(Read(os::ConfinedFolder((folder / "none" / "").u16string()), "a.txt"), "<none>");
  // A file in the folder's place is no folder either.
  EXPECT_EQ(Read(os::ConfinedFolder((inside / "a.txt").u16string()), "a.txt"), "<none>");
}

TEST_F(ConfinedFolderFixture, FactsAreSizeAndModificationTime) {
  // The sub-second part is a whole number of 100-nanosecond ticks, the finest unit a Windows file
  // time holds, so the time can come back exactly.
  const auto modified = std::chrono::sys_time<std::chrono::nanoseconds>(1'700'000'000'123'456'700ns);
  test_support::SetModificationTime(inside / "a.txt", modified);
  const os::ConfinedFile file = confined.Open("a.txt");
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(file.Facts().size, 5u);
  EXPECT_EQ(file.Facts().modifiedNanoseconds, modified.time_since_epoch().count());
}

TEST_F(ConfinedFolderFixture, ReadAllStopsAtTheBound) {
  const os::ConfinedFile file = confined.Open("a.txt");
  ASSERT_TRUE(file.IsOpen());
  std::string bytes;
  // A bound equal to the size succeeds; one byte less fails and leaves `bytes` empty.
  EXPECT_TRUE(file.ReadAll(bytes, 5));
  EXPECT_EQ(bytes, "alpha");
  EXPECT_FALSE(file.ReadAll(bytes, 4));
  EXPECT_EQ(bytes, "");
  // A file that grew since it was opened is read up to one byte past the bound, not whole.
  Write(inside / "a.txt", std::string(100'000, 'g'));
  EXPECT_FALSE(file.ReadAll(bytes, 10));
  EXPECT_EQ(bytes, "");
  EXPECT_TRUE(file.ReadAll(bytes, 100'000));
  EXPECT_EQ(bytes.size(), 100'000u);
}

TEST_F(ConfinedFolderFixture, AMovedFileKeepsItsContent) {
  os::ConfinedFile first = confined.Open("a.txt");
  // The moved-from file reports closed, and each ReadAll starts again from the beginning.
  os::ConfinedFile second = std::move(first);
  EXPECT_FALSE(first.IsOpen());
  std::string bytes;
  EXPECT_TRUE(second.ReadAll(bytes, 10));
  EXPECT_EQ(bytes, "alpha");
  first = std::move(second);
  EXPECT_TRUE(first.ReadAll(bytes, 10));
  EXPECT_EQ(bytes, "alpha");
}

#ifdef _WIN32
// Names that Windows would open under another name, or as something other than a file.
TEST_F(ConfinedFolderFixture, WindowsAliasesAreRefused) {
  // Trailing dots and spaces, streams, backslashes, device names and wildcards are all refused.
  for (const char* name : {"a.txt.", "a.txt ", "a.txt::$DATA", "sub\\b.txt", "NUL", "con.txt", "a.tx?", "a.*"})
    EXPECT_EQ(Read(confined, name), "<none>") << name;
  // The short 8.3 name of a long one, where the file system keeps them.
  const fs::path longName = inside / "a long file name.text";
  Write(longName, "long");
  EXPECT_EQ(Read(confined, "a long file name.text"), "long");
  std::wstring shortPath(1024, L'\0');
  // GetShortPathNameW returns the length it wrote, or 0 on failure, which leaves the path empty
  // and skips the test below.
  shortPath.resize(::GetShortPathNameW(longName.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size())));
  const std::string shortName = fs::path(shortPath).filename().string();
  if (shortPath.empty() || shortName == "a long file name.text") GTEST_SKIP() << "no short names here";
  EXPECT_EQ(Read(confined, shortName), "<none>") << shortName;
}

TEST_F(ConfinedFolderFixture, HiddenAndSystemFilesAreRefused) {
  for (const DWORD attribute : {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM}) {
    Write(inside / "marked.txt", "marked");
    // After each refusal the attribute is cleared, and the file must open again.
    ASSERT_TRUE(::SetFileAttributesW((inside / "marked.txt").c_str(), attribute));
    if ((::GetFileAttributesW((inside / "marked.txt").c_str()) & attribute) == 0)
      GTEST_SKIP() << "the file system here keeps no such attribute";
    EXPECT_EQ(Read(confined, "marked.txt"), "<none>") << attribute;
    ASSERT_TRUE(::SetFileAttributesW((inside / "marked.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(Read(confined, "marked.txt"), "marked");
  }
}
#else
TEST_F(ConfinedFolderFixture, OnlyRegularFilesOpen) {
  // A FIFO with no writer.
  ASSERT_EQ(::mkfifo((inside / "pipe").c_str(), 0600), 0);
  // The pipe has no writer: opening it for reading must not wait for one.
  EXPECT_EQ(Read(confined, "pipe"), "<none>");
  // /dev/null is a character device, not a regular file.
  EXPECT_EQ(Read(os::ConfinedFolder(u"/dev/"), "null"), "<none>");
}
#endif

}  // namespace
