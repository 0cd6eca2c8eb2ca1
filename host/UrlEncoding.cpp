/*
 * Decodes application/x-www-form-urlencoded text and splits query strings, form bodies and Cookie
 * headers into name/value pairs. Decoding writes into a string the caller owns, so its buffer can
 * be reused. The Into and PairFiller variants fill existing storage, while the others return new
 * vectors.
 */
#include "host/UrlEncoding.h"

#include "rtl/TextConversion.h"

namespace host {
namespace {

// Returns -1 for anything that is not a hex digit; upper and lower case are both accepted.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

void SetPair(platform::packet::Pair& pair, std::string_view name, std::string_view value) {
  pair.name.assign(name);
  pair.value.assign(value);
}

// Splits on ';', trims spaces and tabs, skips empty parts and splits each part at its first '='.
// So "a=1; b ; =x" gives (a,""1"") as (a,1), (b,"") and ("",x). Values keep any quotes and are not
// percent-decoded.
template <typename Sink>
void ForEachCookie(std::string_view header, Sink sink) {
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

}  // namespace

void DecodeUrlComponentInto(std::string_view text, std::string& out) {
  out.clear();
  // Runs without an escape or '+' are copied as they are; `highBits` gathers the top bit of every
  // byte, so that text that is ASCII throughout needs no UTF-8 check.
  unsigned char highBits = 0;
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c != '%' && c != '+') {
      highBits |= static_cast<unsigned char>(c);
      ++i;
      continue;
    }
    out.append(text.data() + runStart, i - runStart);
    char decoded = '%';
    std::size_t length = 1;
    if (c == '+') {
      decoded = ' ';
    } else if (i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      decoded = static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      length = 3;
    }
    out += decoded;
    // Escaped bytes count too, so "%E9" sets the top bit through decoded although the source text
    // is pure ASCII.
    highBits |= static_cast<unsigned char>(decoded);
    i += length;
    runStart = i;
  }
  out.append(text.data() + runStart, text.size() - runStart);
  if ((highBits & 0x80) == 0) return;
  out = rtl::Utf8Encode(rtl::Utf8DecodeReplacing(out));
}

std::string DecodeUrlComponent(std::string_view text) {
  std::string out;
  DecodeUrlComponentInto(text, out);
  return out;
}

// Splits on '&' and at the first '=', skipping empty parts. A part without '=' gets an empty
// value, so "a=1&&b&c=x%3Dy" gives (a,1), (b,"") and (c,"x=y").
void ParseUrlEncodedFieldsInto(std::string_view text, std::vector<platform::packet::Pair>& fields) {
  PairFiller filler(fields);
  while (!text.empty()) {
    const std::size_t end = text.find('&');
    const std::string_view part = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (part.empty()) continue;
    const std::size_t eq = part.find('=');
    platform::packet::Pair& field = filler.Next();
    DecodeUrlComponentInto(part.substr(0, eq), field.name);
    if (eq == std::string_view::npos)
      field.value.clear();
    else
      DecodeUrlComponentInto(part.substr(eq + 1), field.value);
  }
}

std::vector<platform::packet::Pair> ParseUrlEncodedFields(std::string_view text) {
  std::vector<platform::packet::Pair> fields;
  ParseUrlEncodedFieldsInto(text, fields);
  return fields;
}

// Appends rather than replaces, so the cookies of several Cookie headers add up.
void AppendCookies(std::string_view header, std::vector<platform::packet::Pair>& cookies) {
  ForEachCookie(header, [&](std::string_view name, std::string_view value) {
    cookies.push_back({std::string(name), std::string(value)});
  });
}

void AppendCookies(std::string_view header, PairFiller& cookies) {
  ForEachCookie(header, [&](std::string_view name, std::string_view value) {
    SetPair(cookies.Next(), name, value);
  });
}

}  // namespace host
