// The settings file is found beside the path the module was loaded by, whatever the working
// directory, and only there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "LoadedModule.h"

namespace {

namespace fs = std::filesystem;
using wxtest::LoadedModule;
using wxtest::MakeRequest;
using wxtest::Sign;

const std::string kToken = "Zyxwvutsrqp";
const std::string kDecoyToken = "Decoydecoyx";

// Whether the module echoes a request signed with token.
bool AcceptsToken(LoadedModule& module, const std::string& token) {
  const auto result = module.Execute(MakeRequest("GET", "/wxapi.php",
                                                 {{"signature", Sign({"1", "2", token})},
                                                  {"timestamp", "2"},
                                                  {"nonce", "1"},
                                                  {"echostr", "found"}}));
  return result.code == 0 && result.reply.body == "found";
}

// Moves the working directory for the life of the object.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const fs::path& folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~WorkingDirectory() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  fs::path previous_;
};

TEST(ModuleSettings, TokenIsReadFromTheModulesOwnFolder) {
  // A decoy in the working directory must not be read.
  const wxtest::TemporaryFolder elsewhere;
  std::ofstream(elsewhere.Path() / "app.cfg") << "[WX]\nToken=" << kDecoyToken << "\n";
  const WorkingDirectory cwd(elsewhere.Path());
  {
    LoadedModule module("[wx]\n  token =  \"Zyxwvutsrqp\"  \n");
    const auto result = module.Execute(MakeRequest("GET", "/wxapi.php",
                                                   {{"signature", Sign({"1", "2", "Zyxwvutsrqp"})},
                                                    {"timestamp", "2"},
                                                    {"nonce", "1"},
                                                    {"echostr", "found"}}));
    ASSERT_EQ(result.code, 0);
    EXPECT_EQ(result.reply.body, "found");
    EXPECT_FALSE(AcceptsToken(module, kDecoyToken));
  }
  {
    // Nothing beside the module: the decoy does not stand in for it.
    LoadedModule module("");
    EXPECT_FALSE(AcceptsToken(module, kDecoyToken));
    EXPECT_FALSE(AcceptsToken(module, kToken));
  }
}

#ifndef _WIN32
// A deployment may reach the module through a symbolic link, to the file or to its folder, and
// keep its settings beside that link while the link's target changes from release to release.
TEST(ModuleSettings, ReadBesideThePathTheModuleWasLoadedByWithoutResolvingLinks) {
  const std::string settings = "[WX]\nToken=" + kToken + "\n";
  struct Case {
    const char* what;
    // Lays out the files in base and loads the module as a host would.
    std::function<std::unique_ptr<LoadedModule>(const fs::path& base)> load;
  };
  const Case cases[] = {
      {"a link to the module file, app.cfg beside the link only",
       [&](const fs::path& base) {
         fs::create_directories(base / "store");
         fs::create_directories(base / "site");
         const fs::path real = wxtest::CopyModuleInto(base / "store", "");
         fs::create_symlink(fs::path("..") / "store" / real.filename(),
                            base / "site" / real.filename());
         std::ofstream(base / "site" / "app.cfg") << settings;
         return std::make_unique<LoadedModule>(
             wxtest::ExistingFile{base / "site" / real.filename()});
       }},
      {"a link to the module's folder, app.cfg written through the link",
       [&](const fs::path& base) {
         fs::create_directories(base / "releases" / "r1");
         const fs::path real = wxtest::CopyModuleInto(base / "releases" / "r1", "");
         fs::create_directory_symlink(fs::path("releases") / "r1", base / "current");
         std::ofstream(base / "current" / "app.cfg") << settings;
         return std::make_unique<LoadedModule>(
             wxtest::ExistingFile{base / "current" / real.filename()});
       }},
      {"a link to the module file, loaded by a relative path, the working directory changed after",
       [&](const fs::path& base) {
         fs::create_directories(base / "store");
         fs::create_directories(base / "site");
         const fs::path real = wxtest::CopyModuleInto(base / "store", "");
         fs::create_symlink(base / "store" / real.filename(), base / "site" / real.filename());
         std::ofstream(base / "site" / "app.cfg") << settings;
         const WorkingDirectory cwd(base);
         return std::make_unique<LoadedModule>(
             wxtest::ExistingFile{fs::path("site") / real.filename()});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const wxtest::TemporaryFolder base;
    const std::unique_ptr<LoadedModule> module = c.load(base.Path());
    EXPECT_TRUE(AcceptsToken(*module, kToken));
  }
}

// A token that the console would refuse is said when the module loads, by the rule it breaks and
// never by itself; the server still answers with it. A token the console takes loads in silence.
TEST(ModuleSettings, ATokenTheConsoleRefusesIsNamedByItsRuleWhenTheModuleLoads) {
  const struct {
    std::string token;
    const char* rule;  // empty: nothing is logged
  } cases[] = {
      {"Zyxwvutsrqp", ""},
      {"to_ken-1", "it holds characters other than letters and digits"},
      {"xy", "it is shorter than 3 characters"},
      {std::string(40, 'k'), "it is longer than 32 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    testing::internal::CaptureStderr();
    LoadedModule module("[WX]\nToken=" + c.token + "\n");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(AcceptsToken(module, c.token));
    if (*c.rule == '\0') {
      EXPECT_EQ(log, "");
      continue;
    }
    EXPECT_NE(log.find(" wxmodule warning: the token of app.cfg beside the module (section [WX], "
                       "key Token) is not one the platform's console takes: the console takes "
                       "only 3 to 32 letters and digits, and " + std::string(c.rule)),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(c.token), std::string::npos) << "the token never reaches the log";
  }
}
#endif

}  // namespace
