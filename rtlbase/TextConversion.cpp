#include "rtlbase/TextConversion.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "wxtext/Utf8Sequence.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rtl {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// Writes the UTF-16 form of cp at dst and returns the position after it.
char16_t* PutUtf16(char16_t* dst, char32_t cp) {
  if (cp < 0x10000) {
    *dst++ = static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    *dst++ = static_cast<char16_t>(0xD800 + (cp >> 10));
    *dst++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
  return dst;
}

// Whether the eight bytes at p are all ASCII.
bool AllAscii8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080u) == 0;
}

// The eight ASCII bytes at src as eight units at dst.
void Widen8(const char* src, char16_t* dst) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
#else
  for (std::size_t k = 0; k < 8; ++k) dst[k] = static_cast<unsigned char>(src[k]);
#endif
}

// Whether the eight units at p are all ASCII.
bool AllAscii8(const char16_t* p) {
  std::uint64_t low, high;
  std::memcpy(&low, p, sizeof low);
  std::memcpy(&high, p + 4, sizeof high);
  return ((low | high) & 0xFF80FF80FF80FF80u) == 0;
}

// The eight ASCII units at src as eight bytes at dst.
void Narrow8(const char16_t* src, char* dst) {
#if defined(__SSE2__)
  const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(units, units));
#else
  for (std::size_t k = 0; k < 8; ++k) dst[k] = static_cast<char>(src[k]);
#endif
}

// Decodes one scalar value at bytes[pos]. On success returns true and advances pos past it.
// On failure returns false and advances pos past the maximal ill-formed subpart (at least one
// byte).
bool DecodeOne(std::string_view bytes, std::size_t& pos, char32_t& cp) {
  const auto lead = static_cast<unsigned char>(bytes[pos]);
  if (lead < 0x80) {
    cp = lead;
    ++pos;
    return true;
  }
  const wxtext::Utf8Sequence sequence = wxtext::Utf8SequenceAt(bytes, pos);
  pos += sequence.skip;
  cp = sequence.codePoint;
  return sequence.length != 0;
}

// Room for at least `more` units, growing geometrically so that many small appends stay linear.
template <class Text>
void GrowFor(Text& out, std::size_t more) {
  const std::size_t need = out.size() + more;
  if (need > out.capacity()) out.reserve(std::max(need, 2 * out.capacity()));
}

}  // namespace

std::string Utf8Encode(std::u16string_view text) {
  std::string out;
  Utf8EncodeAppend(text, out);
  return out;
}

void Utf8EncodeAppend(std::u16string_view text, std::string& out) {
  // Room for the longest form (three bytes per unit; a pair of units makes four), then cut back.
  const std::size_t at = out.size();
  GrowFor(out, 3 * text.size());
  out.resize(at + 3 * text.size());
  char* dst = out.data() + at;
  const char16_t* const src = text.data();
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size; ++i) {
    // Runs of ASCII, most of what requests carry, are narrowed eight units at a time.
    while (size - i >= 8 && AllAscii8(src + i)) {
      Narrow8(src + i, dst);
      dst += 8;
      i += 8;
    }
    if (i == size) break;
    // An ASCII end shorter than eight units: the last eight units are narrowed again, ending where
    // the text ends. Being ASCII, the units before i among them gave one byte each, the same ones.
    if (size - i < 8 && size >= 8 && AllAscii8(src + size - 8)) {
      Narrow8(src + size - 8, dst - (8 - (size - i)));
      dst += size - i;
      break;
    }
    const char16_t unit = text[i];
    if (unit < 0x80) {
      *dst++ = static_cast<char>(unit);
    } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
               text[i + 1] <= 0xDFFF) {
      dst = wxtext::PutUtf8Sequence(
          dst, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      dst = wxtext::PutUtf8Sequence(dst, kReplacement);
    } else {
      dst = wxtext::PutUtf8Sequence(dst, unit);
    }
  }
  out.resize(static_cast<std::size_t>(dst - out.data()));
}

std::optional<std::u16string> Utf8DecodeStrict(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    char32_t cp;
    if (!DecodeOne(bytes, pos, cp)) return std::nullopt;
    AppendUtf16(out, cp);
  }
  return out;
}

std::u16string Utf8DecodeReplacing(std::string_view bytes) {
  std::u16string out;
  Utf8DecodeReplacingAppend(bytes, out);
  return out;
}

void Utf8DecodeReplacingAppend(std::string_view bytes, std::u16string& out) {
  // No byte gives more than one unit (a four-byte sequence gives two), so the room is made once
  // and cut back to what was written.
  const std::size_t at = out.size();
  GrowFor(out, bytes.size());
  out.resize(at + bytes.size());
  char16_t* const begin = out.data() + at;
  char16_t* dst = begin;
  const char* const src = bytes.data();
  const std::size_t size = bytes.size();
  for (std::size_t pos = 0; pos < size;) {
    // Runs of ASCII, most of what requests carry, are widened eight bytes at a time.
    while (size - pos >= 8 && AllAscii8(src + pos)) {
      Widen8(src + pos, dst);
      dst += 8;
      pos += 8;
    }
    if (pos == size) break;
    // An ASCII end shorter than eight bytes: the last eight bytes are widened again, ending where
    // the input ends. Being ASCII, the bytes before pos among them gave one unit each, the same ones.
    if (size - pos < 8 && size >= 8 && AllAscii8(src + size - 8)) {
      Widen8(src + size - 8, dst - (8 - (size - pos)));
      dst += size - pos;
      break;
    }
    const unsigned char lead = static_cast<unsigned char>(src[pos]);
    if (lead < 0x80) {
      *dst++ = lead;
      ++pos;
      continue;
    }
    char32_t cp;
    dst = PutUtf16(dst, DecodeOne(bytes, pos, cp) ? cp : kReplacement);
  }
  out.resize(at + static_cast<std::size_t>(dst - begin));
}

}  // namespace rtl
