// The text of an app.cfg made for a service: the shipped example, its token filled in.
#include "host/service/SettingsText.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace {

using host::SettingsWithToken;

TEST(SettingsText, TokenIsTheBytesInLowercaseHex) {
  std::array<std::uint8_t, host::kTokenRandomBytes> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 17 + 3);
  EXPECT_EQ(host::TokenFromRandomBytes(bytes), "031425364758697a8b9cadbecfe0f102");
  bytes.fill(0xFF);
  EXPECT_EQ(host::TokenFromRandomBytes(bytes), std::string(32, 'f'));
}

// The compiled-in example is the shipped file, whose one empty Token= line is filled in; every
// other line is kept, each ending as asked.
TEST(SettingsText, TheShippedExampleWithItsTokenFilledIn) {
  const std::string_view example = host::SettingsExample();
  std::ifstream shipped(WX_SETTINGS_EXAMPLE, std::ios::binary);
  std::ostringstream shippedText;
  shippedText << shipped.rdbuf();
  EXPECT_EQ(example, shippedText.str());
  EXPECT_NE(example.find("\nToken=\n"), std::string_view::npos);
  const std::string token = "0123456789abcdef0123456789abcdef";
  for (const std::string_view lineEnd : {"\r\n", "\n"}) {
    const std::string text = SettingsWithToken(example, token, lineEnd);
    std::string expected(example);
    expected.replace(expected.find("\nToken=\n"), 8, "\nToken=" + token + "\n");
    std::string withEnds;
    for (const char c : expected) withEnds += c == '\n' ? std::string(lineEnd) : std::string(1, c);
    EXPECT_EQ(text, withEnds);
    const std::regex tokenLine("(^|\n)Token=[0-9a-f]{32}\r?\n");
    EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), tokenLine),
                            std::sregex_iterator()),
              1);
  }
}

TEST(SettingsText, AnExampleWithoutExactlyOneEmptyTokenLineIsRefused) {
  for (const char* example : {"[WX]\nToken=set\n", "[WX]\n", "Token=\n[X]\nToken=\n"})
    EXPECT_THROW(SettingsWithToken(example, "t", "\n"), std::logic_error) << example;
  EXPECT_EQ(SettingsWithToken("[WX]\r\nToken=\r\n[DB]", "t", "\n"), "[WX]\nToken=t\n[DB]");
}

}  // namespace
