// The optional signing entry point: what it signs is what the verification handler accepts, and
// in the platform's order it is the platform's signature; the token never comes out. Beside it,
// the module's judgement of its token by the console's rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "LibraryAccess.h"
#include "LoadedModule.h"
#include "wxpacket/ModuleAbi.h"
#include "wxpacket/PlatformToken.h"

namespace {

using wxtest::LoadedModule;

struct Signed {
  int result;
  std::string signature;
};

Signed SignWith(const LoadedModule& module, std::uint32_t version, std::uint32_t order,
                const char* timestamp, const char* nonce) {
  const auto sign = reinterpret_cast<wxpacket::SignVerificationFn>(
      wxtest::FindExport(module.Handle(), wxpacket::kSignVerificationSymbol));
  EXPECT_NE(sign, nullptr);
  char out[wxpacket::kSignatureLength + 1] = {};
  const int result = sign(version, order, timestamp, nonce, out);
  return {result, out};
}

// Tokens and values whose order differs between a case-blind collation and byte order, and
// punctuation, which the collation may place apart from ASCII order.
TEST(SignVerification, TheHandlerAcceptsWhatTheModuleSigns) {
  const struct {
    std::string token;
    const char* timestamp;
    const char* nonce;
  } cases[] = {
      {"AbcdefGhijk", "1700000000", "123456789"},
      {"_abc-def.ghi", "1700000000", "987654321"},
      {"Zeta42", "abc", "ABD"},
      {"token", "Token", "TOKEN"},
  };
  for (const auto& c : cases) {
    LoadedModule module("[WX]\nToken=" + c.token + "\n");
    const Signed moduleOrder = SignWith(module, wxpacket::kSignVersion,
                                        wxpacket::kSignAsTheModuleVerifies, c.timestamp, c.nonce);
    ASSERT_EQ(moduleOrder.result, wxpacket::kSigned) << c.token;
    EXPECT_EQ(moduleOrder.signature.size(), wxpacket::kSignatureLength);
    EXPECT_EQ(moduleOrder.signature.find(c.token), std::string::npos);
    const auto reply = module.Execute(wxtest::MakeRequest("GET", "/wxapi.php",
                                                          {{"signature", moduleOrder.signature},
                                                           {"timestamp", c.timestamp},
                                                           {"nonce", c.nonce},
                                                           {"echostr", "echo"}}));
    ASSERT_EQ(reply.code, 0);
    EXPECT_EQ(reply.reply.body, "echo") << c.token;

    std::vector<std::string> bytes = {c.token, c.timestamp, c.nonce};
    std::sort(bytes.begin(), bytes.end());
    const Signed platformOrder = SignWith(module, wxpacket::kSignVersion,
                                          wxpacket::kSignAsThePlatformSigns, c.timestamp, c.nonce);
    ASSERT_EQ(platformOrder.result, wxpacket::kSigned);
    EXPECT_EQ(platformOrder.signature, wxtest::Sign(bytes)) << c.token;
  }
}

TEST(SignVerification, RefusesWithoutATokenAndForUnknownCalls) {
  LoadedModule withoutToken("[DB]\nConnStr=x\n");
  for (const std::uint32_t order :
       {wxpacket::kSignAsTheModuleVerifies, wxpacket::kSignAsThePlatformSigns})
    EXPECT_EQ(SignWith(withoutToken, wxpacket::kSignVersion, order, "1", "2").result,
              wxpacket::kSignNoToken);

  LoadedModule module("[WX]\nToken=AbcdefGhijk\n");
  const Signed unknownVersion = SignWith(module, wxpacket::kSignVersion + 1, 0, "1", "2");
  EXPECT_EQ(unknownVersion.result, wxpacket::kSignRefused);
  EXPECT_EQ(unknownVersion.signature, "") << "nothing is written on refusal";
  EXPECT_EQ(SignWith(module, wxpacket::kSignVersion, 2, "1", "2").result, wxpacket::kSignRefused);
  const auto sign = reinterpret_cast<wxpacket::SignVerificationFn>(
      wxtest::FindExport(module.Handle(), wxpacket::kSignVerificationSymbol));
  char out[wxpacket::kSignatureLength + 1] = {};
  EXPECT_EQ(sign(wxpacket::kSignVersion, 0, nullptr, "2", out), wxpacket::kSignRefused);
  EXPECT_EQ(sign(wxpacket::kSignVersion, 0, "1", "2", nullptr), wxpacket::kSignRefused);
}

// The module judges its own token by the console's rule, which no one outside may read: the
// same answer as the rule gives, and no answer to a version it does not know.
TEST(SignVerification, TheModuleSaysWhatTheConsoleFindsWrongWithItsToken) {
  const struct {
    const char* settings;
    wxpacket::TokenFault fault;
  } cases[] = {
      {"[WX]\nToken=AbcdefGhijk\n", wxpacket::TokenFault::None},
      {"[WX]\nToken=to_ken-1\n", wxpacket::TokenFault::NotLettersAndDigits},
      {"[WX]\nToken=\"two words\"\n", wxpacket::TokenFault::NotLettersAndDigits},
      {"[WX]\nToken=ab\n", wxpacket::TokenFault::TooShort},
      {"[WX]\nToken=0123456789abcdef0123456789abcdef0\n", wxpacket::TokenFault::TooLong},
      {"[DB]\nConnStr=x\n", wxpacket::TokenFault::TooShort},  // no token at all
  };
  for (const auto& c : cases) {
    LoadedModule module(c.settings);
    const auto tokenFault = reinterpret_cast<wxpacket::TokenFaultFn>(
        wxtest::FindExport(module.Handle(), wxpacket::kTokenFaultSymbol));
    ASSERT_NE(tokenFault, nullptr);
    EXPECT_EQ(tokenFault(wxpacket::kTokenFaultVersion), static_cast<int>(c.fault)) << c.settings;
    EXPECT_EQ(tokenFault(wxpacket::kTokenFaultVersion + 1), wxpacket::kSignRefused);
  }
}

}  // namespace
