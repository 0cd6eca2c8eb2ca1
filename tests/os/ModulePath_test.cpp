#include "os/ModulePath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

// Moves the working directory to a fresh temporary folder and back again.
class WorkingDirectoryElsewhere {
 public:
  WorkingDirectoryElsewhere() : previous_(fs::current_path()) {
    std::random_device random;
    folder_ = fs::temp_directory_path() / ("module-path-test-" + std::to_string(random()));
    fs::create_directories(folder_);
    fs::current_path(folder_);
  }
  ~WorkingDirectoryElsewhere() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    fs::remove_all(folder_, ignored);
  }
  WorkingDirectoryElsewhere(const WorkingDirectoryElsewhere&) = delete;
  WorkingDirectoryElsewhere& operator=(const WorkingDirectoryElsewhere&) = delete;

 private:
  fs::path previous_;
  fs::path folder_;
};

TEST(ModuleFileName, IsAnAbsolutePathToAnExistingFile) {
  const fs::path name(os::ModuleFileName());
  EXPECT_TRUE(name.is_absolute()) << name;
  EXPECT_TRUE(fs::is_regular_file(name)) << name;
}

TEST(ModuleFileName, StaysTheSameAfterTheWorkingDirectoryChanges) {
  const std::u16string before = os::ModuleFileName();
  const WorkingDirectoryElsewhere elsewhere;
  EXPECT_EQ(os::ModuleFileName(), before);
  EXPECT_TRUE(fs::is_regular_file(fs::path(os::ModuleFileName())));
}

#ifndef _WIN32
// Linked into the test program, the module file is the program itself.
TEST(ModuleFileName, NamesTheRunningTestProgram) {
  const std::u16string expected = fs::canonical("/proc/self/exe").u16string();
  EXPECT_EQ(os::ModuleFileName(), expected);
  const WorkingDirectoryElsewhere elsewhere;
  EXPECT_EQ(os::ModuleFileName(), expected);
}
#endif

}  // namespace
