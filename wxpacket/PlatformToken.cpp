/*
 * Judges a token against the console's length and character rules and turns the verdict into a
 * message. The length is counted in UTF-8 characters and checked first, then every byte must be an
 * ASCII letter or digit.
 */
#include "wxpacket/PlatformToken.h"

namespace wxpacket {
namespace {

bool IsAsciiLetterOrDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Every byte but UTF-8's continuation bytes starts a character.
std::size_t Characters(std::string_view text) {
  std::size_t count = 0;
  // A two-byte character counts once, because its second byte is a continuation byte.
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

}  // namespace

TokenFault PlatformTokenFault(std::string_view token) {
  const std::size_t length = Characters(token);
  // Length is tested before content, so a 40-character token of spaces reports TooLong, not
  // NotLettersAndDigits.
  if (length < kPlatformTokenMinLength) return TokenFault::TooShort;
  if (length > kPlatformTokenMaxLength) return TokenFault::TooLong;
  // Every byte of a multi-byte character fails this test, so such a token is caught here even
  // though its length passed.
  for (const char c : token)
    if (!IsAsciiLetterOrDigit(c)) return TokenFault::NotLettersAndDigits;
  return TokenFault::None;
}

std::string DescribeTokenFault(TokenFault fault) {
  const std::string rule = "the console takes only " + std::to_string(kPlatformTokenMinLength) +
                           " to " + std::to_string(kPlatformTokenMaxLength) +
                           " letters and digits, and ";
  switch (fault) {
    case TokenFault::None:
      return {};
    case TokenFault::TooShort:
      return rule + "it is shorter than " + std::to_string(kPlatformTokenMinLength) + " characters";
    case TokenFault::TooLong:
      return rule + "it is longer than " + std::to_string(kPlatformTokenMaxLength) + " characters";
    case TokenFault::NotLettersAndDigits:
      return rule + "it holds characters other than letters and digits (a space, punctuation, "
                    "a letter outside A-Z)";
  }
  // This is reached only by a value outside the enumerators, such as an integer cast to
  // TokenFault.
  return {};
}

}  // namespace wxpacket
