/*
 * Decodes and encodes standard Base64 through a 256-entry lookup table built at compile time from
 * the alphabet. The decoder rejects anything outside the alphabet rather than skipping it, and the
 * encoder always pads to a multiple of four characters.
 */
#include "host/message/Base64.h"

#include <array>
#include <cstdint>

namespace host::message {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t kNotBase64 = -1;

// Every byte maps to its digit value, or to kNotBase64 for the 192 bytes outside the alphabet,
// including '=' and whitespace.
constexpr std::array<std::int8_t, 256> MakeValues() {
  std::array<std::int8_t, 256> values{};
  values.fill(kNotBase64);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}

constexpr std::array<std::int8_t, 256> kValues = MakeValues();

}  // namespace

std::optional<std::string> DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // Only the last two characters can count as padding; an earlier '=' stays among the digits,
  // where the table rejects it.
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (padding == 1 && text[text.size() - 2] == '=') ++padding;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  const std::size_t digits = text.size() - padding;
  std::uint32_t group = 0;
  std::size_t inGroup = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const std::int8_t value = kValues[static_cast<unsigned char>(text[i])];
    if (value == kNotBase64) return std::nullopt;
    group = (group << 6) | static_cast<std::uint32_t>(value);
    if (++inGroup == 4) {
      bytes += static_cast<char>((group >> 16) & 0xFF);
      bytes += static_cast<char>((group >> 8) & 0xFF);
      bytes += static_cast<char>(group & 0xFF);
      group = 0;
      inGroup = 0;
    }
  }
  // The last group: 2 digits give one byte, 3 give two; the bits beyond them are dropped.
  if (inGroup == 2) {
    bytes += static_cast<char>((group >> 4) & 0xFF);
  } else if (inGroup == 3) {
    // For "TWE=", the digits T, W and E (19, 22, 4) make group 79236, whose shifts by 10 and 2
    // give 77 ('M') and 97 ('a').
    bytes += static_cast<char>((group >> 10) & 0xFF);
    bytes += static_cast<char>((group >> 2) & 0xFF);
  } else if (inGroup == 1) {
    // A single digit holds only 6 bits, less than a byte, so the text is not Base64.
    return std::nullopt;
  }
  return bytes;
}

std::string EncodeBase64(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group =
        (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8) |
        static_cast<unsigned char>(bytes[i + 2]);
    text += kAlphabet[(group >> 18) & 0x3F];
    text += kAlphabet[(group >> 12) & 0x3F];
    text += kAlphabet[(group >> 6) & 0x3F];
    text += kAlphabet[group & 0x3F];
  }
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    // One or two leftover bytes still give two or three digits, and '=' fills the group to four;
    // for example, "Ma" gives "TWE=".
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left == 2)
      group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    text += kAlphabet[(group >> 18) & 0x3F];
    text += kAlphabet[(group >> 12) & 0x3F];
    text += left == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    text += '=';
  }
  return text;
}

}  // namespace host::message
