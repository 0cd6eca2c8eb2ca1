/*
 * Copies text into a new string only from its first ill-formed sequence on, writing the three
 * bytes of U+FFFD in place of each one; ASCII and well-formed sequences are passed over.
 */
#include "host/bridge/Utf8Text.h"

#include <cstddef>
#include <string_view>

#include "wxtext/Utf8Sequence.h"

namespace host {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

void ReplaceIllFormedUtf8(std::string& text) {
  std::string out;
  std::size_t copied = 0;  // text[copied, pos) is well-formed and not yet in out
  for (std::size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const wxtext::Utf8Sequence sequence = wxtext::Utf8SequenceAt(text, pos);
    if (sequence.length != 0) {
      pos += sequence.length;
      continue;
    }
    // Reserves room for the whole text plus one single-byte replacement, which grows by two bytes.
    if (out.empty()) out.reserve(text.size() + 2);
    out.append(text, copied, pos - copied);
    out += kReplacement;
    pos += sequence.skip;
    copied = pos;
  }
  if (copied == 0 && out.empty()) return;
  out.append(text, copied, std::string::npos);
  text = std::move(out);
}

}  // namespace host
