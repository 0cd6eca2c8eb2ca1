/*
 * Tests the load step of uDbAccessUnit, which reads the ConnStr key of the [DB] section from
 * app.cfg in a folder into DbConnStr, while Finalization empties it again. Each test writes its
 * settings into a fresh temporary folder and loads from there; the fixture's TearDown calls
 * Finalization, so a loaded value never reaches the next test. The cases show that a load without
 * the entry leaves the setting empty instead of keeping an earlier value, that long values are
 * cut, and that Initialization looks beside the module rather than in the working directory.
 */
#include "app/uDbAccess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "os/ModulePath.h"
#include "tests/support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  // The folder as the load step takes it: with its trailing separator.
  std::u16string Directory() const {
    return path_.u16string() + static_cast<char16_t>(fs::path::preferred_separator);
  }
  void WriteSettings(const std::string& bytes) const { WriteFile(path_ / "app.cfg", bytes); }

  static void WriteFile(const fs::path& file, const std::string& bytes) {
    // Binary mode keeps "\r\n" exactly as given on every platform; the unnamed stream closes at
    // the end of the statement, so the bytes are on disk before any load reads them.
    std::ofstream(file, std::ios::binary).write(bytes.data(),
                                               static_cast<std::streamsize>(bytes.size()));
  }

 private:
  test_support::TemporaryFolder folder_{"db-access-test"};
  // A reference into folder_, valid only because folder_ is declared first and so is constructed
  // first.
  const fs::path& path_ = folder_.Path();
};

class UDbAccess : public ::testing::Test {
 protected:
  void TearDown() override { app::uDbAccessUnit::Finalization(); }
};

const char kConnStr[] = "Provider=SQLOLEDB.1;Password=p=w;User ID=sa;Data Source=db\\main";

TEST_F(UDbAccess, LoadReadsConnStrOfSectionDbAndUnloadClearsIt) {
  const TempFolder folder;
  // The file puts another section with its own keys before [DB], uses CRLF line ends and puts
  // spaces around '='.
  folder.WriteSettings(std::string("[WX]\r\nToken=abc\r\n[DB]\r\nConnStr = ") + kConnStr +
                       "\r\n");
  app::uDbAccessUnit::LoadFrom(folder.Directory());
  // The value comes back without the spaces around '=', and the '=' and backslash inside it are
  // kept, so only the first '=' separates key from value.
  EXPECT_EQ(app::DbConnStr(),
            u"Provider=SQLOLEDB.1;Password=p=w;User ID=sa;Data Source=db\\main");
  app::uDbAccessUnit::Finalization();
  EXPECT_EQ(app::DbConnStr(), u"");
}

TEST_F(UDbAccess, WithoutTheEntryTheSettingIsEmpty) {
  const struct {
    const char* what;
    const char* file;  // nullptr: no settings file at all
  } cases[] = {
      {"no settings file", nullptr},
      {"no DB section", "[WX]\nToken=abc\nConnStr=x\n"},
      {"no ConnStr key", "[DB]\nUser=u\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Loading a value first makes the check at the end show that a load without the entry empties
    // an earlier setting rather than leaving it in place.
    const TempFolder earlier;
    earlier.WriteSettings("[DB]\nConnStr=earlier\n");
    app::uDbAccessUnit::LoadFrom(earlier.Directory());
    ASSERT_EQ(app::DbConnStr(), u"earlier");

    const TempFolder folder;
    if (c.file != nullptr) folder.WriteSettings(c.file);
    app::uDbAccessUnit::LoadFrom(folder.Directory());
    EXPECT_EQ(app::DbConnStr(), u"");
  }
}

TEST_F(UDbAccess, LongConnectionStringArrivesCutTo2047Characters) {
  std::string value;
  // Builds "Part0;Part1;..." until it is at least 3000 bytes long; all of it is ASCII, which is
  // why widening each byte to char16_t below gives the expected text.
  for (int i = 0; value.size() < 3000; ++i) value += "Part" + std::to_string(i) + ";";
  const TempFolder folder;
  folder.WriteSettings("[DB]\nConnStr=" + value + "\n");
  app::uDbAccessUnit::LoadFrom(folder.Directory());
  const std::string expected = value.substr(0, 2047);
  EXPECT_EQ(app::DbConnStr(), std::u16string(expected.begin(), expected.end()));
}

#ifndef _WIN32
// The settings file is looked for beside the module file (here: the test program), whatever
// the working directory holds.
TEST_F(UDbAccess, InitializationReadsTheFileBesideTheModule) {
  const fs::path beside = fs::canonical("/proc/self/exe").parent_path() / "app.cfg";
  // Skipping keeps the test from overwriting, and then removing, a settings file that is already
  // there.
  if (fs::exists(beside)) GTEST_SKIP() << "an app.cfg already lies beside the test program";
  // The destructor removes the written file even when an assertion ends the test early; a failure
  // to remove is ignored.
  struct RemoveAtEnd {
    fs::path file;
    ~RemoveAtEnd() {
      std::error_code ignored;
      fs::remove(file, ignored);
    }
  } removeAtEnd{beside};
  TempFolder::WriteFile(beside, "[DB]\nConnStr=beside the module\n");

  const TempFolder elsewhere;
  elsewhere.WriteSettings("[DB]\nConnStr=in the working directory\n");
  {
    // Restores the previous working directory when the block ends, which is before the
    // expectations run and before elsewhere's folder is removed.
    struct BackAtEnd {
      fs::path previous = fs::current_path();
      ~BackAtEnd() {
        std::error_code ignored;
        fs::current_path(previous, ignored);
      }
    } backAtEnd;
    fs::current_path(elsewhere.Directory());
    app::uDbAccessUnit::Initialization();
  }

  EXPECT_EQ(app::DbConnStr(), u"beside the module");
  app::uDbAccessUnit::Finalization();
  EXPECT_EQ(app::DbConnStr(), u"");
}
#endif

}  // namespace
