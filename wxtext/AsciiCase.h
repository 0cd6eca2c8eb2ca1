// Comparison of protocol tokens (header names, codings, schemes, file extensions) without regard
// to ASCII letter case, as both sides of the interface read them. Boost.Beast's iequals reads one
// byte past the end of its arguments once their letter case differs, which matters for views that
// end where their buffer ends (a request target held alone, a value at the end of a parsed header);
// this one reads only the bytes it is given.
#pragma once

#include <string_view>

namespace wxtext {

// A code unit of any width (char, char16_t, wchar_t): only 'A'-'Z' or 'a'-'z' change.
template <class Char>
constexpr Char AsciiLower(Char c) {
  return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}
template <class Char>
constexpr Char AsciiUpper(Char c) {
  return c >= Char('a') && c <= Char('z') ? static_cast<Char>(c - Char('a') + Char('A')) : c;
}

constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

static_assert(EqualsIgnoringAsciiCase("htTp://", "http://"));
static_assert(!EqualsIgnoringAsciiCase("chunked", "chunkeD "));
static_assert(!EqualsIgnoringAsciiCase("\xC4", "\xE4"));

}  // namespace wxtext
