/*
 * Checks how the settings file and document folder paths are built from a directory.
 */
#include "platform/ModuleFiles.h"

#include <gtest/gtest.h>

#include "os/ModulePath.h"

namespace {

TEST(SettingsFilePathIn, AppendsTheFileNameDirectly) {
  // Nothing is inserted between the directory and the name, so an empty directory yields the bare
  // file name.
  EXPECT_EQ(platform::SettingsFilePathIn(u"/srv/app/"), u"/srv/app/app.cfg");
  EXPECT_EQ(platform::SettingsFilePathIn(u""), u"app.cfg");
}

TEST(ModuleFiles, LieInTheModulesFolder) {
  EXPECT_EQ(platform::SettingsFilePath(), os::ModuleDirectory() + u"app.cfg");
  EXPECT_EQ(platform::DocumentFolderPath(), os::ModuleDirectory() + u"wwwroot/");
}

}  // namespace
