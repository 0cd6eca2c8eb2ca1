/*
 * Checks that GetDllPath is the module file's directory with a trailing separator, and that the
 * platform's settings file is app.cfg in that directory.
 */
#include "app/uGlobalFunc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "os/ModulePath.h"
#include "platform/ModuleFiles.h"

namespace {

namespace fs = std::filesystem;

TEST(GetDllPath, IsTheModuleFilesDirectoryWithItsSeparator) {
  EXPECT_EQ(app::GetDllFileName(), os::ModuleFileName());
  const fs::path module(os::ModuleFileName());
  const std::u16string expected =
      module.parent_path().u16string() + static_cast<char16_t>(fs::path::preferred_separator);
  EXPECT_EQ(app::GetDllPath(), expected);
  EXPECT_EQ(platform::SettingsFilePath(), expected + u"app.cfg");
}

}  // namespace
