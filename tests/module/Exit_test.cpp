// The module ends cleanly however its host ends: unloading it, exiting without unloading it (from
// the main thread or from another), or unloading it from a static destructor at exit; with the
// application started or only loaded; with every kind of settings file. Each case is a host
// program of its own (module_exit_host) in a child process.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LibraryAccess.h"
#include "LoadedModule.h"

namespace {

namespace fs = std::filesystem;

struct Settings {
  const char* what;
  std::string appCfg;
  bool tokenMissing;  // the module says so on standard error when it loads
};

std::vector<Settings> SettingsFiles() {
  return {
      {"no settings file", "", true},
      {"token only", "[WX]\nToken=Abcdefghijk\n", false},
      // Long enough to live on the heap, not inside the string object.
      {"token and a connection string of 600 characters",
       "[WX]\nToken=Abcdefghijk\n[DB]\nConnStr=" + std::string(600, 'c') + "\n", false},
  };
}

const char* const kEnds[] = {"unload", "exit", "exit-from-thread", "unload-at-exit"};

std::vector<std::string> LinesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // the Windows run-time's line end
    lines.push_back(line);
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::ostringstream out;
  for (const auto& line : lines) out << line << "\n";
  return out.str();
}

TEST(ModuleExit, EveryWayAHostEndsIsClean) {
  for (const Settings& settings : SettingsFiles()) {
    for (const bool init : {false, true}) {
      for (const char* end : kEnds) {
        SCOPED_TRACE(std::string(settings.what) + (init ? ", IWAppInit" : ", loaded only") + ", " +
                     end);
        const wxtest::TemporaryFolder folder;
        const fs::path module = wxtest::CopyModuleInto(folder.Path(), settings.appCfg);
        std::vector<std::string> args{module.string()};
        if (init) args.push_back("--init");
        args.push_back(end);
        const fs::path errors = folder.Path() / "stderr.txt";

        EXPECT_EQ(wxtest::RunProcess(WX_EXIT_HOST_PATH, args, errors), "exit 0");

        // Nothing on standard error but the module's own notice of a missing token.
        const std::vector<std::string> lines = LinesOf(errors);
        EXPECT_EQ(lines.size(), settings.tokenMissing ? 1u : 0u) << Joined(lines);
        for (const std::string& line : lines)
          EXPECT_NE(line.find(" wxmodule error: no verification token is configured"),
                    std::string::npos)
              << Joined(lines);
      }
    }
  }
}

}  // namespace
