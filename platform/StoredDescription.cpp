/*
 * Reads the object text form into a TStoredObject with a recursive-descent Parser over a
 * string_view and one cursor, pos_. The text must hold one object: a name, a class, flat
 * properties whose names may be dotted, and "end". Each value is a string, an integer, a bare
 * identifier, or a set of identifiers, chosen by its first character. Any failure throws
 * EReadError with the line number reached. The Stored* helpers then check a parsed value's kind as
 * it is applied.
 */
#include "platform/StoredDescription.h"

#include <cctype>
#include <limits>

#include "rtlbase/TextConversion.h"

namespace platform {
namespace {

// The cast to unsigned char keeps UTF-8 bytes, which are negative as char, out of the undefined
// range of the <cctype> functions.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  TStoredObject Object() {
    TStoredObject object;
    SkipSpace();
    Keyword("object");
    object.name = Identifier();
    SkipSpace();
    Expect(':');
    object.className = Identifier();
    for (;;) {
      SkipSpace();
      if (AtEnd()) Fail("missing 'end'");
      const std::string name = DottedName();
      // "end" is read as an ordinary name, so a property called end cannot be written. Reaching
      // the end of the text first fails with "missing 'end'".
      if (name == "end") break;
      if (name == "object") Fail("nested objects are not supported");
      SkipSpace();
      Expect('=');
      object.properties.push_back({name, Value()});
    }
    SkipSpace();
    if (!AtEnd()) Fail("text after 'end'");
    return object;
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

  [[noreturn]] void Fail(const std::string& what) const {
    int line = 1;
    for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) line += text_[i] == '\n';
    throw EReadError("stored description, line " + std::to_string(line) + ": " + what);
  }

  void SkipSpace() {
    while (!AtEnd() && std::isspace(static_cast<unsigned char>(Peek()))) ++pos_;
  }
  void Expect(char c) {
    if (Peek() != c) Fail(std::string("expected '") + c + "'");
    ++pos_;
  }
  void Keyword(std::string_view word) {
    if (Identifier() != word) Fail("expected '" + std::string(word) + "'");
  }
  std::string Identifier() {
    SkipSpace();
    if (!IsIdentStart(Peek())) Fail("expected a name");
    const std::size_t start = pos_;
    while (IsIdentChar(Peek())) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }
  std::string DottedName() {
    std::string name = Identifier();
    while (Peek() == '.') {
      ++pos_;
      name += '.' + Identifier();
    }
    return name;
  }
  long long Integer() {
    bool negative = false;
    // The sign must touch the digits: "- 5" fails with "expected a number". For example, "-12"
    // sets negative and returns -12.
    if (Peek() == '-' || Peek() == '+') negative = text_[pos_++] == '-';
    if (!std::isdigit(static_cast<unsigned char>(Peek()))) Fail("expected a number");
    long long value = 0;
    while (std::isdigit(static_cast<unsigned char>(Peek()))) {
      // Refuses a digit when value * 10 + 9 could pass INT_MAX. Every accepted number, negated or
      // not, then fits in int, and StoredInteger's cast keeps it.
      if (value > (std::numeric_limits<int>::max() - 9) / 10) Fail("number out of range");
      value = value * 10 + (text_[pos_++] - '0');
    }
    return negative ? -value : value;
  }
  // 'quoted' stretches ('' for a quote) holding UTF-8, and #code characters, side by side.
  std::string String() {
    std::string utf8;
    while (Peek() == '\'' || Peek() == '#') {
      if (text_[pos_++] == '#') {
        const long long code = Integer();
        if (code < 0 || code > 0xFFFF) Fail("character code out of range");
        // #code is one UTF-16 unit, 0..0xFFFF, encoded as UTF-8. For example, 'a'#10'b' gives
        // "a\nb".
        utf8 += rtl::Utf8Encode(std::u16string(1, static_cast<char16_t>(code)));
        continue;
      }
      for (;;) {
        if (AtEnd() || Peek() == '\n') Fail("unterminated string");
        if (Peek() == '\'') {
          ++pos_;
          // A quote followed by another quote falls through and appends that second quote. So
          // 'It''s' gives "It's", and any other character ends the stretch.
          if (Peek() != '\'') break;
        }
        utf8 += text_[pos_++];
      }
    }
    return utf8;
  }
  TStoredValue Value() {
    SkipSpace();
    TStoredValue v;
    const char c = Peek();
    if (c == '\'' || c == '#') {
      v.kind = TStoredValue::Kind::String;
      v.text = String();
    } else if (c == '-' || c == '+' || std::isdigit(static_cast<unsigned char>(c))) {
      v.kind = TStoredValue::Kind::Integer;
      v.integer = Integer();
    } else if (c == '[') {
      ++pos_;
      v.kind = TStoredValue::Kind::Set;
      SkipSpace();
      // At the end of the text, Peek returns '\0'. The loop therefore tries Identifier, which
      // fails with "expected a name", instead of running past the text.
      while (Peek() != ']') {
        v.elements.push_back(Identifier());
        SkipSpace();
        if (Peek() == ',') ++pos_;
        else if (Peek() != ']') Fail("expected ',' or ']'");
        SkipSpace();
      }
      ++pos_;
    } else {
      // Any other first character must start a plain name. A dotted name or a bare word such as
      // True ends up here.
      v.kind = TStoredValue::Kind::Identifier;
      v.text = Identifier();
    }
    return v;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

[[noreturn]] void WrongKind(const TStoredObject& owner, const TStoredProperty& p, const char* kind) {
  throw EReadError("Error reading " + owner.name + "." + p.name + ": " + kind + " expected");
}

}  // namespace

TStoredObject ParseStoredDescription(std::string_view text) { return Parser(text).Object(); }

std::string StoredString(const TStoredObject& owner, const TStoredProperty& p) {
  if (p.value.kind != TStoredValue::Kind::String) WrongKind(owner, p, "text");
  return p.value.text;
}

int StoredInteger(const TStoredObject& owner, const TStoredProperty& p) {
  if (p.value.kind != TStoredValue::Kind::Integer) WrongKind(owner, p, "integer");
  return static_cast<int>(p.value.integer);
}

bool StoredBoolean(const TStoredObject& owner, const TStoredProperty& p) {
  if (p.value.kind == TStoredValue::Kind::Identifier) {
    // The match is case-sensitive: "true" is rejected with "True or False expected".
    if (p.value.text == "True") return true;
    if (p.value.text == "False") return false;
  }
  WrongKind(owner, p, "True or False");
}

std::string StoredIdentifier(const TStoredObject& owner, const TStoredProperty& p) {
  if (p.value.kind != TStoredValue::Kind::Identifier) WrongKind(owner, p, "name");
  return p.value.text;
}

void UnknownProperty(const TStoredObject& owner, const TStoredProperty& p) {
  throw EReadError("Error reading " + owner.name + "." + p.name + ": Property " + p.name +
                   " does not exist");
}

}  // namespace platform
