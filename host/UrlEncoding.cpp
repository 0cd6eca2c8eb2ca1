#include "host/UrlEncoding.h"

#include "rtl/TextConversion.h"

namespace host {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsAscii(std::string_view bytes) {
  for (const char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string DecodeUrlComponent(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      bytes += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  if (IsAscii(bytes)) return bytes;
  return rtl::Utf8Encode(rtl::Utf8DecodeReplacing(bytes));
}

std::vector<platform::packet::Pair> ParseUrlEncodedFields(std::string_view text) {
  std::vector<platform::packet::Pair> fields;
  while (!text.empty()) {
    const std::size_t end = text.find('&');
    const std::string_view part = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (part.empty()) continue;
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos)
      fields.push_back({DecodeUrlComponent(part), std::string()});
    else
      fields.push_back({DecodeUrlComponent(part.substr(0, eq)), DecodeUrlComponent(part.substr(eq + 1))});
  }
  return fields;
}

void AppendCookies(std::string_view header, std::vector<platform::packet::Pair>& cookies) {
  while (!header.empty()) {
    const std::size_t end = header.find(';');
    const std::string_view part = TrimSpaces(header.substr(0, end));
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    if (part.empty()) continue;
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos)
      cookies.push_back({std::string(part), std::string()});
    else
      cookies.push_back({std::string(TrimSpaces(part.substr(0, eq))),
                         std::string(TrimSpaces(part.substr(eq + 1)))});
  }
}

}  // namespace host
