/*
 * Splits query strings, form bodies and Cookie headers into name/value pairs, and percent-decodes
 * the URL-encoded ones. StandsForItself scans a name or value first. Plain text is taken as it is,
 * and only text with '%', '+' or a byte of 0x80 or more goes through DecodeUrlComponentInto, which
 * repairs ill-formed UTF-8 at the end. The owning forms refill pairs through PairFiller and reuse
 * their strings. The view forms point either into the input text or into strings from DecodedText,
 * so their views hold only while both are unchanged.
 */
#include "host/bridge/UrlEncoding.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "host/bridge/Utf8Text.h"
#include "wxtext/HexDigit.h"

namespace host {
namespace {

// Whether `text` holds neither an escape, nor '+', nor a byte outside ASCII: most names and values
// do, and are then taken as they are. Eight bytes are looked at a time.
bool StandsForItself(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  // Non-zero when some byte of `word` equals `byte` (the usual test for a zero byte, after xor).
  const auto holds = [](std::uint64_t word, unsigned char byte) {
    // kOnes * byte repeats `byte` in all eight lanes, so the xor turns each matching byte into
    // zero, and the zero-byte test sets that lane's high bit; high bytes are rejected by word &
    // kHighs before this test matters.
    const std::uint64_t x = word ^ (kOnes * byte);
    return (x - kOnes) & ~x & kHighs;
  };
  const char* at = text.data();
  const char* const end = at + text.size();
  for (; end - at >= 8; at += 8) {
    std::uint64_t word;
    // memcpy reads eight bytes from any alignment; byte order does not matter because every lane
    // is tested alike. The remaining 0 to 7 bytes are checked one at a time below.
    std::memcpy(&word, at, sizeof word);
    if ((word & kHighs) | holds(word, '%') | holds(word, '+')) return false;
  }
  for (; at != end; ++at)
    if (*at == '%' || *at == '+' || static_cast<unsigned char>(*at) >= 0x80) return false;
  return true;
}

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

void SetPair(wxpacket::Pair& pair, std::string_view name, std::string_view value) {
  pair.name.assign(name);
  pair.value.assign(value);
}

template <typename Sink>
void ForEachCookie(std::string_view header, Sink sink) {
  // Example: " a=1 ; ;b = x=y" yields (a, 1) and (b, x=y). The empty part between the ';'s is
  // skipped, and only the first '=' splits.
  while (!header.empty()) {
    const std::size_t end = header.find(';');
    const std::string_view part = TrimSpaces(header.substr(0, end));
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    if (part.empty()) continue;
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos)
      sink(part, std::string_view());
    else
      sink(TrimSpaces(part.substr(0, eq)), TrimSpaces(part.substr(eq + 1)));
  }
}

// Calls field(name, value) for each part of `text` between '&'s that is not empty, split at its
// first '=' (no '=': no value), the names and values still encoded.
template <class Field>
void ForEachUrlEncodedField(std::string_view text, Field&& field) {
  // Example: "a=1&&b&c=" gives a with "1", b with nullopt and c with an empty value; the caller
  // decides what nullopt becomes.
  while (!text.empty()) {
    const std::size_t end = text.find('&');
    const std::string_view part = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (part.empty()) continue;
    const std::size_t eq = part.find('=');
    field(part.substr(0, eq), eq == std::string_view::npos
                                  ? std::nullopt
                                  : std::optional<std::string_view>(part.substr(eq + 1)));
  }
}

}  // namespace

void DecodeUrlComponentInto(std::string_view text, std::string& out) {
  // Plain text is copied in one step and needs neither decoding nor the UTF-8 check.
  if (StandsForItself(text)) {
    out.assign(text);
    return;
  }
  out.clear();
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  // Runs of bytes that stand for themselves are copied whole; `highBits` gathers the top bit of
  // every byte, so that text that is ASCII throughout needs no UTF-8 check.
  unsigned char highBits = 0;
  const char* run = begin;
  for (const char* at = begin;;) {
    while (at != end && *at != '%' && *at != '+') highBits |= static_cast<unsigned char>(*at++);
    if (at == end) break;
    out.append(run, static_cast<std::size_t>(at - run));
    char decoded = '%';
    const char* next = at + 1;
    if (*at == '+') {
      decoded = ' ';
    } else if (end - at > 2 && wxtext::HexDigitValue(at[1]) >= 0 && wxtext::HexDigitValue(at[2]) >= 0) {
      decoded = static_cast<char>(wxtext::HexDigitValue(at[1]) * 16 + wxtext::HexDigitValue(at[2]));
      next = at + 3;
    }
    out += decoded;
    // A decoded byte counts too: "%C3" yields 0xC3, which sets the high bit and sends the result
    // through the UTF-8 repair.
    highBits |= static_cast<unsigned char>(decoded);
    at = run = next;
  }
  out.append(run, static_cast<std::size_t>(end - run));
  // Only a result with some byte of 0x80 or more can hold ill-formed UTF-8.
  if ((highBits & 0x80) == 0) return;
  ReplaceIllFormedUtf8(out);
}

void ParseUrlEncodedFieldsInto(std::string_view text, std::vector<wxpacket::Pair>& fields) {
  // The filler cuts `fields` to the number of parts when it is destroyed at the end of this
  // function, so pairs left from an earlier call go away.
  PairFiller filler(fields);
  ForEachUrlEncodedField(text, [&](std::string_view name, std::optional<std::string_view> value) {
    wxpacket::Pair& field = filler.Next();
    DecodeUrlComponentInto(name, field.name);
    if (value)
      DecodeUrlComponentInto(*value, field.value);
    else
      field.value.clear();
  });
}

void AppendCookies(std::string_view header, std::vector<wxpacket::Pair>& cookies) {
  ForEachCookie(header, [&](std::string_view name, std::string_view value) {
    cookies.push_back({std::string(name), std::string(value)});
  });
}

void AppendCookies(std::string_view header, std::vector<wxpacket::PairView>& cookies) {
  ForEachCookie(header, [&](std::string_view name, std::string_view value) {
    cookies.push_back({name, value});
  });
}

std::string& DecodedText::Next() {
  // Slots beyond used_ that are kept from earlier requests are handed out again before any new one
  // is added.
  if (used_ == strings_.size()) strings_.emplace_back();
  std::string& text = strings_[used_++];
  text.clear();
  return text;
}

std::size_t DecodedText::KeptBytes() const {
  // Counts the string objects of every slot, but heap capacity only for the slots handed out since
  // Clear.
  std::size_t bytes = strings_.size() * sizeof(std::string);
  for (std::size_t i = 0; i < used_; ++i) bytes += strings_[i].capacity();
  return bytes;
}

void ParseUrlEncodedFieldsInto(std::string_view text, DecodedText& decoded,
                               std::vector<wxpacket::PairView>& fields) {
  // A plain part is returned as a view of `text` and takes no string from `decoded`. Each part
  // that needs decoding takes one string, so `decoded` grows by at most two strings per field.
  const auto component = [&](std::string_view part) -> std::string_view {
    if (StandsForItself(part)) return part;
    std::string& out = decoded.Next();
    DecodeUrlComponentInto(part, out);
    return out;
  };
  fields.clear();
  ForEachUrlEncodedField(text, [&](std::string_view name, std::optional<std::string_view> value) {
    const std::string_view decodedName = component(name);
    // A name without '=' gets an empty view as its value.
    fields.push_back({decodedName, value ? component(*value) : std::string_view()});
  });
}

void AppendCookies(std::string_view header, PairFiller& cookies) {
  ForEachCookie(header, [&](std::string_view name, std::string_view value) {
    SetPair(cookies.Next(), name, value);
  });
}

}  // namespace host
