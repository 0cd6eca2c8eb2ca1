/*
 * Tests ModuleFileName, which must be an absolute path to an existing file that does not change
 * with the working directory and, on POSIX, is the test program itself. ModuleDirectory is that
 * file's parent folder with a trailing separator. DirectoryPart cuts a name after the last of the
 * separator characters it is given. WorkingDirectoryElsewhere changes the working directory for
 * one scope and restores it afterwards.
 */
#include "os/ModulePath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

// Moves the working directory to a fresh temporary folder and back again.
class WorkingDirectoryElsewhere {
 public:
  // previous_ is declared first, so the old directory is recorded before folder_ is created and
  // entered.
  WorkingDirectoryElsewhere() : previous_(fs::current_path()) { fs::current_path(folder_.Path()); }
  // Back before the folder goes, which some systems refuse while it is the working directory.
  ~WorkingDirectoryElsewhere() {
    // The error_code overload keeps the destructor from throwing.
    std::error_code ignored;
    fs::current_path(previous_, ignored);
  }
  // A copy would restore the directory twice and share the folder.
  WorkingDirectoryElsewhere(const WorkingDirectoryElsewhere&) = delete;
  WorkingDirectoryElsewhere& operator=(const WorkingDirectoryElsewhere&) = delete;

 private:
  fs::path previous_;
  test_support::TemporaryFolder folder_{"module-path-test"};
};

TEST(ModuleFileName, IsAnAbsolutePathToAnExistingFile) {
  const fs::path name(os::ModuleFileName());
  EXPECT_TRUE(name.is_absolute()) << name;
  EXPECT_TRUE(fs::is_regular_file(name)) << name;
}

TEST(ModuleFileName, StaysTheSameAfterTheWorkingDirectoryChanges) {
  const std::u16string before = os::ModuleFileName();
  // From here on the working directory is elsewhere, so a name resolved against it would differ
  // from `before`.
  const WorkingDirectoryElsewhere elsewhere;
  EXPECT_EQ(os::ModuleFileName(), before);
  EXPECT_TRUE(fs::is_regular_file(fs::path(os::ModuleFileName())));
}

#ifndef _WIN32
// Linked into the test program, the module file is the program itself.
TEST(ModuleFileName, NamesTheRunningTestProgram) {
  // canonical resolves the /proc link to the real path of the program.
  const std::u16string expected = fs::canonical("/proc/self/exe").u16string();
  EXPECT_EQ(os::ModuleFileName(), expected);
  const WorkingDirectoryElsewhere elsewhere;
  EXPECT_EQ(os::ModuleFileName(), expected);
}
#endif

TEST(ModuleDirectory, IsTheModuleFilesFolderWithItsSeparator) {
  const fs::path module(os::ModuleFileName());
  const std::u16string expected =
      module.parent_path().u16string() + static_cast<char16_t>(fs::path::preferred_separator);
  EXPECT_EQ(os::ModuleDirectory(), expected);
  // Joining the directory and the file's own name must give back the full module file name.
  EXPECT_EQ(os::ModuleDirectory() + module.filename().u16string(), os::ModuleFileName());
}

struct DirectoryCase {
  std::u16string fileName;
  std::u16string expected;
};

TEST(DirectoryPart, WindowsRuleCutsAfterTheLastBackslashOrColon) {
  // The cut keeps the separator itself, and a name with no separator gives an empty string.
  const DirectoryCase cases[] = {
      {u"C:\\srv\\app\\module.dll", u"C:\\srv\\app\\"},
      {u"C:\\module.dll", u"C:\\"},
      {u"C:module.dll", u"C:"},
      {u"\\\\server\\share\\module.dll", u"\\\\server\\share\\"},
      {u"C:\\srv\\app\\", u"C:\\srv\\app\\"},
      {u"C:/srv/app/module.dll", u"C:"},  // "/" is no separator in this rule
      {u"module.dll", u""},
      {u"", u""},
  };
  for (const DirectoryCase& c : cases)
    EXPECT_EQ(os::DirectoryPart(c.fileName, u"\\:"), c.expected) << fs::path(c.fileName);
}

TEST(DirectoryPart, PosixRuleCutsAfterTheLastSlashOnly) {
  const DirectoryCase cases[] = {
      {u"/srv/app/module.so", u"/srv/app/"},
      {u"/module.so", u"/"},
      {u"/srv/a:b\\c/module.so", u"/srv/a:b\\c/"},
      {u"/srv/app/dir\\module.so", u"/srv/app/"},
      {u"/srv/app/", u"/srv/app/"},
      {u"C:\\module.so", u""},
      {u"module.so", u""},
      {u"", u""},
  };
  for (const DirectoryCase& c : cases)
    EXPECT_EQ(os::DirectoryPart(c.fileName, u"/"), c.expected) << fs::path(c.fileName);
}

TEST(DirectoryPart, UsesThisSystemsSeparatorsByDefault) {
#ifdef _WIN32
  // The cut falls after the last backslash.
  EXPECT_EQ(os::DirectoryPart(u"C:\\a/b\\c"), u"C:\\a/b\\");
#else
  // Only the slash counts here: the backslashes and colons after it stay in the file part.
  EXPECT_EQ(os::DirectoryPart(u"/a\\b:c/d:e\\f"), u"/a\\b:c/");
#endif
}

}  // namespace
