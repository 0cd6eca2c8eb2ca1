#include "app/uGlobalFunc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "os/ModulePath.h"

namespace {

namespace fs = std::filesystem;

struct DirectoryCase {
  std::u16string fileName;
  std::u16string expected;
};

TEST(DirectoryPart, WindowsRuleCutsAfterTheLastBackslashOrColon) {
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
    EXPECT_EQ(app::DirectoryPart(c.fileName, u"\\:"), c.expected) << fs::path(c.fileName);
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
    EXPECT_EQ(app::DirectoryPart(c.fileName, u"/"), c.expected) << fs::path(c.fileName);
}

TEST(DirectoryPart, UsesThisSystemsSeparatorsByDefault) {
#ifdef _WIN32
  EXPECT_EQ(app::DirectoryPart(u"C:\\a/b\\c"), u"C:\\a/b\\");
#else
  EXPECT_EQ(app::DirectoryPart(u"/a\\b:c/d:e\\f"), u"/a\\b:c/");
#endif
}

TEST(GetDllPath, IsTheModuleFilesDirectoryWithItsSeparator) {
  EXPECT_EQ(app::GetDllFileName(), os::ModuleFileName());
  const fs::path module(os::ModuleFileName());
  const std::u16string expected =
      module.parent_path().u16string() + static_cast<char16_t>(fs::path::preferred_separator);
  EXPECT_EQ(app::GetDllPath(), expected);
  EXPECT_EQ(app::SettingsFilePath(), expected + u"app.cfg");
}

TEST(SettingsFilePathIn, AppendsTheFileNameDirectly) {
  EXPECT_EQ(app::SettingsFilePathIn(u"/srv/app/"), u"/srv/app/app.cfg");
  EXPECT_EQ(app::SettingsFilePathIn(u""), u"app.cfg");
}

}  // namespace
