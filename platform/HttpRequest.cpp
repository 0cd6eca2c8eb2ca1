#include "platform/HttpRequest.h"

#include <algorithm>

namespace platform {
namespace {

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

std::string_view THttpRequest::Header(std::string_view name) const {
  for (const auto& h : packet_.headers)
    if (EqualsIgnoringAsciiCase(h.name, name)) return h.value;
  return {};
}

const std::string* THttpRequest::Cookie(std::string_view name) const {
  for (const auto& c : packet_.cookies)
    if (c.name == name) return &c.value;
  return nullptr;
}

}  // namespace platform
