// The console's rule for tokens, one for the module and wxhost: the first fault found, lengths in
// characters, and a description that names the rule but never the token.
#include "wxpacket/PlatformToken.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using wxpacket::TokenFault;

std::string Repeated(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

const std::string kHanLetter = "\xE4\xBB\xA4";  // one character, three bytes

TEST(PlatformToken, TheConsolesRule) {
  const struct {
    std::string token;
    TokenFault fault;
  } cases[] = {
      {"abc", TokenFault::None},
      {"AbcdefGhijk", TokenFault::None},
      {"0123456789abcdef0123456789ABCDEF", TokenFault::None},  // 32 hexadecimal digits
      {"", TokenFault::TooShort},
      {"ab", TokenFault::TooShort},
      {"a b", TokenFault::NotLettersAndDigits},
      {"to_ken-1", TokenFault::NotLettersAndDigits},
      {"token!", TokenFault::NotLettersAndDigits},
      {"Zeta42 ", TokenFault::NotLettersAndDigits},
      {std::string(33, 'a'), TokenFault::TooLong},
      {std::string(32, 'a') + "!", TokenFault::TooLong},
      // Letters of other scripts are characters, not bytes: eleven of them are 33 bytes.
      {Repeated(kHanLetter, 2), TokenFault::TooShort},
      {Repeated(kHanLetter, 11), TokenFault::NotLettersAndDigits},
      {Repeated(kHanLetter, 33), TokenFault::TooLong},
      {"\xC3\xA9t\xC3\xA9", TokenFault::NotLettersAndDigits},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wxpacket::PlatformTokenFault(c.token), c.fault) << "'" << c.token << "'";
}

TEST(PlatformToken, DescriptionsNameTheRuleAndTheFault) {
  EXPECT_EQ(wxpacket::DescribeTokenFault(TokenFault::None), "");
  const struct {
    TokenFault fault;
    const char* names;
  } cases[] = {
      {TokenFault::TooShort, "shorter than 3 characters"},
      {TokenFault::TooLong, "longer than 32 characters"},
      {TokenFault::NotLettersAndDigits, "characters other than letters and digits"},
  };
  for (const auto& c : cases) {
    const std::string text = wxpacket::DescribeTokenFault(c.fault);
    EXPECT_EQ(text.rfind("the console takes only 3 to 32 letters and digits, and ", 0), 0u) << text;
    EXPECT_NE(text.find(c.names), std::string::npos) << text;
  }
}

}  // namespace
