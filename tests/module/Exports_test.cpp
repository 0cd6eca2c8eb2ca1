#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>
#include <memory>
#include <set>
#include <string>

#include "LoadedModule.h"

namespace {

// The Windows build checks the DLL's symbols from the build machine instead
// (tests/module/windows_binaries.py): there is no nm to run under Windows.
#ifndef _WIN32
TEST(Exports, ExactlyTheThreeEntryPointsAndTheTwoOptionalOnes) {
  const std::string command = std::string("nm -D --defined-only ") + WX_MODULE_PATH;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::set<std::string> exported;
  char line[512];
  while (std::fgets(line, sizeof line, pipe.get())) {
    char type = 0;
    char name[400];
    unsigned long long address;
    if (std::sscanf(line, "%llx %c %399s", &address, &type, name) == 3 && type != 'A')
      exported.insert(name);
  }
  EXPECT_EQ(exported, (std::set<std::string>{"IWAppInit", "IWHttpExecute", "Ping",
                                             "WXSignVerification", "WXTokenFault"}));
}
#endif

TEST(Exports, PingStoresTwentyTwo) {
  wxtest::LoadedModule module("", false);
  EXPECT_EQ(module.Ping(), 22);
}

TEST(Exports, RequestsBeforeInitializationAreErrors) {
  wxtest::LoadedModule module("", false);
  const auto result = module.Execute(wxtest::MakeRequest("GET", "/"));
  EXPECT_EQ(result.code, -1);
  EXPECT_NE(result.error.find("not initialized"), std::string::npos) << result.error;
  EXPECT_EQ(module.AppInit(), 0);
  EXPECT_EQ(module.Execute(wxtest::MakeRequest("GET", "/")).code, 0);
  EXPECT_EQ(module.AppInit(), -1) << "a second initialization is refused";
}

}  // namespace

namespace {

#ifndef _WIN32
// The module's load step runs its units in a fixed order from the library's constructor; a
// file-scope object that needs code to construct it would not be ready then.
TEST(Exports, NoFileScopeObjectsNeedConstructing) {
  const std::string command = std::string("nm ") + WX_MODULE_PATH;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::vector<std::string> initializers;
  char line[512];
  while (std::fgets(line, sizeof line, pipe.get()))
    if (std::strstr(line, "_GLOBAL__sub_I_")) initializers.push_back(line);
  EXPECT_TRUE(initializers.empty()) << initializers.front();
}

#endif

}  // namespace
