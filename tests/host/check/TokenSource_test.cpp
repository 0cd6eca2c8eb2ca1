/*
 * Tests LoadCheckToken, which reads a TokenOrigin (an optional token file and a settings file). It
 * returns the token with a source naming where it was found. Without a token file, the settings
 * file's [WX] Token key is read. The section name matches in any case, the key name is trimmed,
 * and the value is unquoted. Every failure throws TokenUnavailable, whose message names the file
 * and the problem but never the token's text.
 */
#include "host/check/TokenSource.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using host::LoadCheckToken;
using host::TokenOrigin;
using host::TokenUnavailable;

class TokenSource : public ::testing::Test {
 protected:
  // The directory is named from the random seed and the test name, so separate tests never share
  // files. TearDown removes it.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("wxcheck-token-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path Write(const std::string& name, const std::string& text) {
    const auto path = dir_ / name;
    // Binary mode writes "\r\n" unchanged, which the whitespace cases rely on.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(TokenSource, ATokenFileHoldsOnlyTheTokenAroundWhitespaceAside) {
  // Surrounding spaces and blank lines, CR included, are stripped. Here app.cfg is never written,
  // so the token file alone supplies the token.
  for (const char* text : {"Secret42", "Secret42\n", "  Secret42\r\n", "\nSecret42\n\n"}) {
    const auto token = LoadCheckToken({Write("token", text), dir_ / "app.cfg"});
    EXPECT_EQ(token.token, "Secret42");
    EXPECT_EQ(token.source, (dir_ / "token").string());
  }
}

TEST_F(TokenSource, TheSettingsFileIsReadAsTheModuleReadsIt) {
  // A lower-case [wx] section with "  token = \"Secret42\" " must read as [WX] Token. The comment
  // line and the [DB] section are skipped.
  const auto settings = Write("app.cfg", "; comment\n[DB]\nConnStr=x\n[wx]\n  token = \"Secret42\" \n");
  const auto token = LoadCheckToken({std::nullopt, settings});
  EXPECT_EQ(token.token, "Secret42");
  EXPECT_NE(token.source.find("app.cfg, [WX] Token"), std::string::npos);
}

TEST_F(TokenSource, WithoutATokenTheReasonNamesTheFileAndNeverAToken) {
  // Secret42 sits in [DB], or under Token in the wrong section, and must not be taken. An empty
  // Token value gives "no token in". A blank token file is "empty", and two lines are refused.
  const std::pair<TokenOrigin, const char*> cases[] = {
      {{std::nullopt, dir_ / "missing.cfg"}, "missing.cfg: No such file"},
      {{std::nullopt, Write("empty.cfg", "[WX]\nToken=\n[DB]\nConnStr=Secret42\n")}, "no token in"},
      {{std::nullopt, Write("other.cfg", "[DB]\nToken=Secret42\n")}, "(section [WX], key Token)"},
      {{dir_ / "missing-token", dir_ / "app.cfg"}, "missing-token: No such file"},
      {{Write("blank", " \n\n"), dir_ / "app.cfg"}, "is empty"},
      {{Write("two", "Secret42\nSecret43\n"), dir_ / "app.cfg"}, "more than one line"},
  };
  for (const auto& [origin, reason] : cases) {
    try {
      LoadCheckToken(origin);
      ADD_FAILURE() << "a token was found for: " << reason;
    } catch (const TokenUnavailable& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(reason), std::string::npos) << message;
      // "Secret4" catches both Secret42 and Secret43, so no case may echo either.
      EXPECT_EQ(message.find("Secret4"), std::string::npos) << message;
    }
  }
}

}  // namespace
