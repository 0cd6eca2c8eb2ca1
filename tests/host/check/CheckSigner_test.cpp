/*
 * Tests LoadCheckSigner, which takes a TokenOrigin: an optional token file and a function that
 * loads the module's signer. With a file, the token is read from it and the module is never asked.
 * Without a file, the signer the function returns is used as it is. Each failure throws
 * TokenUnavailable with a reason that names the file but never the file's content.
 */
#include "host/check/CheckSigner.h"

#include <gtest/gtest.h>

#include <fstream>

#include "host/base/Limits.h"
#include "host/check/PlatformSignature.h"
#include "tests/support/TemporaryFolder.h"

namespace {

using host::CheckSigner;
using host::LoadCheckSigner;
using host::TokenOrigin;
using host::TokenUnavailable;

class CheckSigners : public ::testing::Test {
 protected:
  // Binary mode puts line endings in the file exactly as given.
  std::filesystem::path Write(const std::string& name, const std::string& text) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // A token file is all there is to it: the module is not loaded then.
  static std::function<CheckSigner()> ModuleNeverAsked() {
    // Throws if called, so any test that passes with it shows the module was not loaded.
    return []() -> CheckSigner { throw std::logic_error("the module was asked"); };
  }

  // dir_ refers into folder_, which is declared first and so is built first; each test gets a
  // fresh folder.
  test_support::TemporaryFolder folder_{"wxcheck-token"};
  const std::filesystem::path& dir_ = folder_.Path();
};

TEST_F(CheckSigners, ATokenFileHoldsOnlyTheTokenAroundWhitespaceAside) {
  // Leading and trailing whitespace, including CR and blank lines, is dropped around the one line.
  for (const char* text : {"Secret42", "Secret42\n", "  Secret42\r\n", "\nSecret42\n\n"}) {
    const CheckSigner signer = LoadCheckSigner({Write("token", text), ModuleNeverAsked()});
    EXPECT_EQ(signer.token, "Secret42");
    EXPECT_EQ(signer.source, (dir_ / "token").string());
    // With a token from a file, the signer computes PlatformSignature itself.
    EXPECT_EQ(signer.sign("1700000000", "123"),
              host::PlatformSignature("Secret42", "1700000000", "123"));
  }
}

TEST_F(CheckSigners, ATokenFileMayFillItsBound) {
  // Eight characters plus kCheckMaxTokenFileBytes - 8 newlines make the file exactly the bound in
  // size, which is still read.
  const std::string text = "Secret42" + std::string(host::kCheckMaxTokenFileBytes - 8, '\n');
  EXPECT_EQ(LoadCheckSigner({Write("token", text), ModuleNeverAsked()}).token, "Secret42");
}

TEST_F(CheckSigners, WithoutATokenFileTheModuleSigns) {
  const CheckSigner signer =
      LoadCheckSigner({std::nullopt, [] {
                         // The module's signer carries no token, so signer.token stays empty.
                         return CheckSigner{"the module m", std::nullopt, [](auto&, auto&) {
                                              return std::string("from the module");
                                            }};
                       }});
  EXPECT_EQ(signer.source, "the module m");
  EXPECT_FALSE(signer.token);
  EXPECT_EQ(signer.sign("1", "2"), "from the module");
}

TEST_F(CheckSigners, WithoutATokenTheReasonNamesTheFileAndNeverAToken) {
  // Each reason only has to appear somewhere in the error message.
  const std::pair<TokenOrigin, const char*> cases[] = {
      {{std::nullopt, {}}, "no token file and no module"},
      {{dir_ / "missing-token", ModuleNeverAsked()}, "missing-token: No such file"},
      {{Write("blank", " \n\n"), ModuleNeverAsked()}, "is empty"},
      {{Write("two", "Secret42\nSecret43\n"), ModuleNeverAsked()}, "more than one line"},
      // Read no further than the bound: a file one byte longer, a device without end.
      {{Write("long", "Secret42" + std::string(host::kCheckMaxTokenFileBytes - 7, ' ')),
        ModuleNeverAsked()},
       "holds more than 4096 bytes; it must hold only the token"},
#ifndef _WIN32
      {{"/dev/zero", ModuleNeverAsked()}, "/dev/zero holds more than 4096 bytes"},
#endif
  };
  // A load that succeeds fails the test, since every origin here must throw.
  for (const auto& [origin, reason] : cases) {
    try {
      LoadCheckSigner(origin);
      ADD_FAILURE() << "a token was found for: " << reason;
    } catch (const TokenUnavailable& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(reason), std::string::npos) << message;
      // No message may contain the token text, not even one about a file that held it.
      EXPECT_EQ(message.find("Secret4"), std::string::npos) << message;
    }
  }
}

}  // namespace
