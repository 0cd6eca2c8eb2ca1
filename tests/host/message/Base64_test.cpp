/*
 * Checks the Base64 codec against the RFC 4648 examples and with a round trip over many byte
 * values. It also checks that malformed text is refused as a whole, and that decoding ignores the
 * unused low bits of the last character.
 */
#include "host/message/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using host::message::DecodeBase64;
using host::message::EncodeBase64;

// RFC 4648, section 10.
struct Vector {
  std::string_view bytes;
  std::string_view text;
};
// The lengths 0 to 6 cover each padding case. A length of 0 mod 3 gives no '=', 1 mod 3 gives "=="
// and 2 mod 3 gives "=".
constexpr Vector kRfc4648[] = {{"", ""},
                               {"f", "Zg=="},
                               {"fo", "Zm8="},
                               {"foo", "Zm9v"},
                               {"foob", "Zm9vYg=="},
                               {"fooba", "Zm9vYmE="},
                               {"foobar", "Zm9vYmFy"}};

TEST(Base64, EncodesAndDecodesTheVectorsOfRfc4648) {
  for (const Vector& vector : kRfc4648) {
    EXPECT_EQ(EncodeBase64(vector.bytes), vector.text);
    EXPECT_EQ(DecodeBase64(vector.text), std::string(vector.bytes)) << vector.text;
  }
}

TEST(Base64, GivesBackEveryByteValue) {
  std::string bytes;
  // The bytes run from 255 down to 0, so each byte value appears exactly once.
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(255 - i);
  // A step of 37 tries the lengths 0, 37, 74, 111, 148, 185 and 222, whose remainders mod 3 cycle
  // through 0, 1 and 2.
  for (std::size_t length = 0; length <= bytes.size(); length += 37) {
    const std::string prefix = bytes.substr(0, length);
    EXPECT_EQ(DecodeBase64(EncodeBase64(prefix)), prefix) << length;
  }
  // "+" and "/" are the alphabet's last two digits.
  EXPECT_EQ(EncodeBase64("\xFB\xFF\xBF"), "+/+/");
}

TEST(Base64, RefusesWhatIsNotBase64) {
  // The cases are: a wrong count of '=', missing padding, padding alone, whitespace or a newline
  // inside the text, '=' in the middle, the URL-safe digits '-' and '_', text after the padding,
  // and bytes outside the alphabet.
  for (const std::string_view text :
       {"Zg=", "Zg", "Z===", "====", "Zm9v Yg==", "Zm9v\nYg==", "Zm=v", "Zm9-", "Zm9_",
        "Zg==Zg==", "=Zg=", "Zm9vY===", "Zm9\xC3\xA9"})
    EXPECT_FALSE(DecodeBase64(text).has_value()) << text;
}

TEST(Base64, IgnoresTheBitsOfTheLastCharacterBeyondTheLastByte) {
  // "Zh==" and "Zg==" differ only in bits that no byte holds; so do a 43-character key and the
  // same key with another last character of the same high bits.
  EXPECT_EQ(DecodeBase64("Zh=="), std::string("f"));
  // 'g' and 'h' are digits 32 and 33, and differ only in their lowest bit. In "Zg==" just the top
  // 2 of the last character's 6 bits fill the one byte. The same holds for '8' (60) and '9' (61)
  // in the 16 bits that three characters carry.
  EXPECT_EQ(DecodeBase64("Zm9="), DecodeBase64("Zm8="));
  const std::string key = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG";
  const std::string other = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFH";
  ASSERT_TRUE(DecodeBase64(key + "=").has_value());
  // 43 characters and '=' decode to 33 - 1 = 32 bytes. That uses 256 of the 258 bits, so 'G' (6)
  // and 'H' (7), which differ only in the last bit, give the same key.
  EXPECT_EQ(DecodeBase64(key + "=")->size(), 32u);
  EXPECT_EQ(DecodeBase64(key + "="), DecodeBase64(other + "="));
}

}  // namespace
