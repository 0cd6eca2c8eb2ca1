#include "host/Utf8Text.h"

#include <cstddef>
#include <string_view>

namespace host {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence at text[pos], or 0 when it is ill-formed; then `skip` is
// the length of its maximal ill-formed subpart (at least 1).
std::size_t SequenceAt(std::string_view text, std::size_t pos, std::size_t& skip) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  std::size_t need;
  unsigned char lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    skip = 1;
    return 0;
  }
  std::size_t i = pos + 1;
  for (std::size_t k = 0; k < need; ++k, ++i) {
    if (i >= text.size() || byte(i) < lower || byte(i) > upper) {
      skip = i - pos;
      return 0;
    }
    lower = 0x80;
    upper = 0xBF;
  }
  return need + 1;
}

}  // namespace

void ReplaceIllFormedUtf8(std::string& text) {
  std::string out;
  std::size_t copied = 0;  // text[copied, pos) is well-formed and not yet in out
  for (std::size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    std::size_t skip = 0;
    if (const std::size_t length = SequenceAt(text, pos, skip)) {
      pos += length;
      continue;
    }
    if (out.empty()) out.reserve(text.size() + 2);
    out.append(text, copied, pos - copied);
    out += kReplacement;
    pos += skip;
    copied = pos;
  }
  if (copied == 0 && out.empty()) return;
  out.append(text, copied, std::string::npos);
  text = std::move(out);
}

}  // namespace host
