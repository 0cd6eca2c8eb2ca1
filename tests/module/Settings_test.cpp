// The settings file is found beside the module, whatever the working directory.
#include <gtest/gtest.h>

#include <filesystem>

#include "LoadedModule.h"

namespace {

using wxtest::LoadedModule;
using wxtest::MakeRequest;
using wxtest::Sign;

TEST(ModuleSettings, TokenIsReadFromTheModulesOwnFolder) {
  const auto cwd = std::filesystem::current_path();
  const auto elsewhere = std::filesystem::temp_directory_path();
  // A decoy in the working directory must not be read.
  std::filesystem::current_path(elsewhere);
  {
    LoadedModule module("[wx]\n  token =  \"Zyxwvutsrqp\"  \n");
    const auto result = module.Execute(MakeRequest(
        "GET", "/wxapi.php",
        {{"signature", Sign({"1", "2", "Zyxwvutsrqp"})}, {"timestamp", "2"}, {"nonce", "1"}, {"echostr", "found"}}));
    ASSERT_EQ(result.code, 0);
    EXPECT_EQ(result.reply.body, "found");
  }
  std::filesystem::current_path(cwd);
}

}  // namespace
