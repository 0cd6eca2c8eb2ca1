// Two paths are one file by what the system says of the file, not by how they are written: a
// service is this wxhost's own only when its program is this very file.
#include "host/service/FileIdentity.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <fstream>

#include "../support/TemporaryFolder.h"

namespace {

std::filesystem::path InUpperCase(const std::filesystem::path& path) {
  std::wstring text = path.wstring();
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

TEST(FileIdentity, OneFileHoweverItsPathIsWritten) {
  test_support::TemporaryFolder folder("file-identity");
  const auto program = folder.Path() / "wxhost.exe";
  const auto copy = folder.Path() / "copy" / "wxhost.exe";
  const auto link = folder.Path() / "linked.exe";
  std::ofstream(program, std::ios::binary) << "the same bytes";
  std::filesystem::create_directories(copy.parent_path());
  std::filesystem::copy_file(program, copy);
  ASSERT_TRUE(CreateHardLinkW(link.c_str(), program.c_str(), nullptr)) << GetLastError();

  struct Case {
    std::filesystem::path other;
    bool same;
  };
  const Case cases[] = {
      {program, true},
      {InUpperCase(program), true},
      {folder.Path() / "copy" / ".." / "wxhost.exe", true},
      {link, true},
      {copy, false},  // the same bytes, another file
      {folder.Path() / "missing.exe", false},
      {folder.Path(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::IsSameFile(program, c.other), c.same) << c.other;
    EXPECT_EQ(host::IsSameFile(c.other, program), c.same) << c.other;
  }
  EXPECT_FALSE(host::IsSameFile(folder.Path() / "missing.exe", folder.Path() / "missing.exe"));
}

}  // namespace
