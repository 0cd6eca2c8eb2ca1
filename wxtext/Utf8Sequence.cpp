#include "wxtext/Utf8Sequence.h"

namespace wxtext {

Utf8Sequence Utf8SequenceAt(std::string_view text, std::size_t pos) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {1, 1, lead};
  std::size_t need;
  char32_t cp;
  // The second byte's range narrows where the lead byte alone would allow an overlong form, a
  // surrogate or a value past U+10FFFF.
  unsigned char lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return {0, 1, 0};
  }
  std::size_t i = pos + 1;
  for (std::size_t k = 0; k < need; ++k, ++i) {
    if (i >= text.size() || byte(i) < lower || byte(i) > upper) return {0, i - pos, 0};
    cp = (cp << 6) | (byte(i) & 0x3F);
    lower = 0x80;
    upper = 0xBF;
  }
  return {need + 1, need + 1, cp};
}

}  // namespace wxtext
