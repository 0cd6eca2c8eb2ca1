// The log file's path is trusted only when no other account can change where it leads: each
// folder and link on the way, as given and as resolved.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../support/TemporaryFolder.h"
#include "host/base/LogFolderCheck.h"
#include "host/base/RotatingLogFile.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherAccount = 65534;  // nobody

struct Case {
  const char* name;
  const char* logFile;     // below the test's folder
  bool needsOtherAccount;  // the case gives an entry to another account, which only root can do
  bool trusted;
};

// The test's folder holds:
//   safe/            the server's, 0755
//   shared/          sticky and writable by all, as /tmp is
//   shared/own/      the server's, 0755
//   shared/own-link  -> safe, the server's link
//   shared/foreign-link -> safe, another account's link
//   open/            writable by all, not sticky
//   open/sub/        the server's, 0755
//   open-link        -> open, the server's link
//   foreign/         another account's, 0755
class LogFolderCheck : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const fs::path& base = folder_.Path();
    fs::create_directories(base / "safe");
    fs::create_directories(base / "shared" / "own");
    fs::permissions(base / "shared", fs::perms::all | fs::perms::sticky_bit);
    fs::create_directory_symlink(base / "safe", base / "shared" / "own-link");
    fs::create_directory_symlink(base / "safe", base / "shared" / "foreign-link");
    fs::create_directories(base / "open" / "sub");
    fs::permissions(base / "open", fs::perms::all);
    fs::create_directory_symlink(base / "open", base / "open-link");
    fs::create_directories(base / "foreign");
    if (::geteuid() == 0) {
      ASSERT_EQ(::lchown((base / "shared" / "foreign-link").c_str(), kOtherAccount, -1), 0);
      ASSERT_EQ(::chown((base / "foreign").c_str(), kOtherAccount, -1), 0);
    }
  }

  test_support::TemporaryFolder folder_{"log-folder-check"};
};

TEST_P(LogFolderCheck, TrustsOnlyPathsNoOtherAccountCanChange) {
  const Case& c = GetParam();
  if (c.needsOtherAccount && ::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  const fs::path logFile = folder_.Path() / c.logFile;
  if (c.trusted)
    EXPECT_NO_THROW(host::RefuseUntrustedLogFolder(logFile));
  else
    EXPECT_THROW(host::RefuseUntrustedLogFolder(logFile), host::LogFileError);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LogFolderCheck,
    testing::Values(
        Case{"OwnFolder", "safe/wxhost.log", false, true},
        Case{"OwnFolderInAStickySharedFolder", "shared/own/wxhost.log", false, true},
        Case{"OwnLinkInAStickySharedFolder", "shared/own-link/wxhost.log", false, true},
        Case{"AnotherAccountsLinkInAStickySharedFolder", "shared/foreign-link/wxhost.log", true,
             false},
        Case{"TheStickySharedFolderItself", "shared/wxhost.log", false, false},
        Case{"BelowAFolderOthersMayWriteTo", "open/sub/wxhost.log", false, false},
        Case{"ThroughALinkToAFolderOthersMayWriteTo", "open-link/wxhost.log", false, false},
        Case{"UpFromALinkGoesWhereTheLinkLeads", "shared/own-link/../wxhost.log", false, true},
        Case{"AnotherAccountsFolder", "foreign/wxhost.log", true, false},
        Case{"AFolderNotThereYet", "safe/missing/wxhost.log", false, true}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The server appends to a file it was given by such a link nowhere: the refusal comes first.
TEST(LogFolderCheckRefusal, NothingIsOpenedThroughAnotherAccountsLink) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  test_support::TemporaryFolder folder("log-folder-check");
  fs::create_directories(folder.Path() / "target");
  fs::create_directories(folder.Path() / "shared");
  fs::permissions(folder.Path() / "shared", fs::perms::all | fs::perms::sticky_bit);
  const fs::path link = folder.Path() / "shared" / "link";
  fs::create_directory_symlink(folder.Path() / "target", link);
  ASSERT_EQ(::lchown(link.c_str(), kOtherAccount, -1), 0);
  EXPECT_THROW(host::RotatingLogFile(link / "wxhost.log", 1024, 1), host::LogFileError);
  EXPECT_FALSE(fs::exists(folder.Path() / "target" / "wxhost.log"));
}

}  // namespace
