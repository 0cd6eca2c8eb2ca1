/*
 * Reads a message's XML with a hand-written cursor reader. ReadXmlFields runs Reader::Read, which
 * first checks every character as UTF-8 allowed by XML. It then advances pos_ through an optional
 * byte-order mark and declaration, the root's start tag, each child field and the root's end tag,
 * throwing XmlFormatError at the first thing it refuses. StartTag reports through the shared
 * selfClosed_ flag whether the tag it just read ended in "/>", and Read and Field consult that
 * flag right after each call. Field tracks nesting with a depth count and the open_ stack, which
 * is empty again whenever a field returns.
 */
#include "host/message/XmlFields.h"

#include "host/base/Limits.h"
#include "wxtext/Utf8Sequence.h"

namespace host::message {
namespace {

// Only the four XML whitespace characters count, so a vertical tab or form feed between tags is
// text.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsNameStart(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Bytes from 0x80 up pass without decoding, so any non-ASCII name is accepted; CheckCharacters
  // has already required them to form valid UTF-8.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || byte >= 0x80;
}

bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// A code point that XML 1.0 allows in a document.
bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Text with line ends as LF, as an XML processor hands it on.
void AppendNormalized(std::string_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // CR LF and a lone CR both become one LF. For example, "a\r\r\nb" becomes "a\n\nb".
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  XmlFields Read() {
    // Runs before the mark is skipped; the mark is U+FEFF, which IsXmlChar allows.
    CheckCharacters();
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    // Only "<?xml" followed by whitespace is taken as the declaration. Any other "<?" is left to
    // SkipMisc, which skips it in the same way as a processing instruction.
    if (Next("<?xml") && pos_ + 5 < text_.size() && IsSpace(text_[pos_ + 5])) SkipUntil("?>");
    SkipMisc();
    if (!Next("<")) Fail("the text does not start with an element");
    const std::string root = StartTag();
    if (root != "xml") Fail("the root element is not named xml");
    XmlFields fields;
    // A self-closed root such as "<xml/>" has no fields and no end tag to read.
    if (!selfClosed_) {
      for (;;) {
        SkipMisc();
        if (pos_ == text_.size()) Fail("the root element is not closed");
        // Tested before "<" so that the root's end tag is not read as a field.
        if (Next("</")) break;
        if (!Next("<")) Fail("there is text beside the fields");
        // Checked before each new field, so exactly kMaxXmlFields fields are accepted and one more
        // fails.
        if (fields.size() == kMaxXmlFields)
          Fail("more than " + std::to_string(kMaxXmlFields) + " fields");
        fields.push_back(Field());
      }
      EndTag(root);
    }
    SkipMisc();
    if (pos_ != text_.size()) Fail("there is more after the root element");
    return fields;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) {
    throw XmlFormatError("not the XML of a message: " + what);
  }

  // Never advances pos_. substr shortens at the end of the text, so a token that would run past
  // the end compares unequal.
  bool Next(std::string_view token) const { return text_.substr(pos_, token.size()) == token; }

  void Expect(std::string_view token, const char* what) {
    if (!Next(token)) Fail(what);
    pos_ += token.size();
  }

  // Every character well-formed UTF-8 and allowed by XML: checked once, before anything is read.
  void CheckCharacters() {
    for (std::size_t i = 0; i < text_.size();) {
      const auto byte = static_cast<unsigned char>(text_[i]);
      // ASCII is checked byte by byte; every other byte must start a full sequence.
      if (byte < 0x80) {
        if (!IsXmlChar(byte)) Fail("a control character");
        ++i;
        continue;
      }
      const wxtext::Utf8Sequence sequence = wxtext::Utf8SequenceAt(text_, i);
      // A length of 0 from Utf8SequenceAt marks bytes that do not form a sequence.
      if (sequence.length == 0) Fail("bytes that are not UTF-8");
      if (!IsXmlChar(sequence.codePoint)) Fail("a character that XML does not allow");
      i += sequence.length;
    }
  }

  void SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  }

  // Leaves pos_ just past the terminator. For example, at "<!-- a -->x" it stops on the x.
  void SkipUntil(std::string_view end) {
    const std::size_t found = text_.find(end, pos_);
    if (found == std::string_view::npos) Fail("a comment, declaration or section is not closed");
    pos_ = found + end.size();
  }

  // Whitespace, comments and processing instructions; a document type is refused.
  void SkipMisc() {
    for (;;) {
      SkipSpace();
      if (Next("<!--")) {
        SkipUntil("-->");
      } else if (Next("<?")) {
        SkipUntil("?>");
      } else if (Next("<!")) {
        if (Next("<!DOCTYPE")) Fail("a document type declaration");
        return;
      } else {
        return;
      }
    }
  }

  std::string Name() {
    const std::size_t start = pos_;
    if (pos_ >= text_.size() || !IsNameStart(text_[pos_])) Fail("an element without a name");
    while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
    // The whole name is consumed before the length is checked, so an overlong name fails as a
    // whole.
    if (pos_ - start > kMaxXmlNameBytes)
      Fail("a name longer than " + std::to_string(kMaxXmlNameBytes) + " bytes");
    return std::string(text_.substr(start, pos_ - start));
  }

  // After "<": the name and the attributes, which are checked and dropped; sets selfClosed_.
  std::string StartTag() {
    ++pos_;
    std::string name = Name();
    for (;;) {
      // Marks where this round started. An attribute must follow whitespace, so a round that
      // consumes nothing, as in "<a$>" or a="1"b="2", fails below.
      const std::size_t before = pos_;
      SkipSpace();
      if (Next("/>")) {
        pos_ += 2;
        selfClosed_ = true;
        return name;
      }
      if (Next(">")) {
        ++pos_;
        selfClosed_ = false;
        return name;
      }
      if (pos_ == before) Fail("a malformed start tag");
      // The attribute's name is read only to move past it.
      Name();
      SkipSpace();
      Expect("=", "an attribute without a value");
      SkipSpace();
      if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\''))
        Fail("an attribute value without quotes");
      const char quote = text_[pos_++];
      // The value ends at the next quote of the same kind, so the other kind may appear inside it.
      const std::size_t end = text_.find(quote, pos_);
      if (end == std::string_view::npos) Fail("an attribute value is not closed");
      std::string ignored;
      // Sends the value through AppendText so that a '<' or a bad reference in it fails; the
      // decoded text itself is dropped.
      AppendText(text_.substr(pos_, end - pos_), ignored);
      pos_ = end + 1;
    }
  }

  // After "</": the name, which must be `name`, and ">".
  void EndTag(const std::string& name) {
    pos_ += 2;
    if (Name() != name) Fail("an element is closed by another name");
    SkipSpace();
    Expect(">", "a malformed end tag");
  }

  // Text between tags: entities resolved; "<" and a lone "&" are not text.
  void AppendText(std::string_view text, std::string& out) {
    for (std::size_t i = 0; i < text.size();) {
      const char c = text[i];
      if (c == '<') Fail("a '<' in text");
      if (c != '&') {
        // Runs of plain text are copied in one piece up to the next '&' or '<', with line ends
        // normalized.
        const std::size_t next = text.find_first_of("&<", i);
        AppendNormalized(
            text.substr(i, next == std::string_view::npos ? text.size() - i : next - i), out);
        i = next == std::string_view::npos ? text.size() : next;
        continue;
      }
      const std::size_t semicolon = text.find(';', i);
      // From '&' to ';' may span at most 12 bytes; "&#x10FFFF;" spans 9.
      if (semicolon == std::string_view::npos || semicolon - i > 12)
        Fail("a '&' that is not a reference");
      const std::string_view reference = text.substr(i + 1, semicolon - i - 1);
      i = semicolon + 1;
      if (reference == "lt") {
        out += '<';
      } else if (reference == "gt") {
        out += '>';
      } else if (reference == "amp") {
        out += '&';
      } else if (reference == "quot") {
        out += '"';
      } else if (reference == "apos") {
        out += '\'';
      } else if (reference.size() >= 2 && reference[0] == '#') {
        wxtext::AppendUtf8Sequence(CharacterReference(reference.substr(1)), out);
      } else {
        Fail("an entity other than the five of XML");
      }
    }
  }

  char32_t CharacterReference(std::string_view digits) {
    // Only a lowercase x marks hexadecimal. "&#X41;" fails as a malformed decimal reference
    // because 'X' is not a digit.
    const bool hex = digits.front() == 'x';
    if (hex) digits.remove_prefix(1);
    if (digits.empty()) Fail("an empty character reference");
    std::uint32_t value = 0;
    for (const char c : digits) {
      int digit = -1;
      if (c >= '0' && c <= '9')
        digit = c - '0';
      else if (hex && c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
      if (digit < 0) Fail("a malformed character reference");
      value = value * (hex ? 16u : 10u) + static_cast<std::uint32_t>(digit);
      // Checked after each digit, so the value before the next multiplication is at most 0x10FFFF
      // and cannot overflow 32 bits. For example, "&#65;" gives 65, the letter A.
      if (value > 0x10FFFF) Fail("a character reference beyond Unicode");
    }
    // In range is not enough: "&#0;" and the surrogates D800 to DFFF are refused here.
    if (!IsXmlChar(value)) Fail("a character reference to a character that XML does not allow");
    return value;
  }

  // After "<" of a field: the whole element.
  XmlField Field() {
    XmlField field;
    field.name = StartTag();
    if (selfClosed_) return field;
    const std::size_t contentStart = pos_;
    // Counts open elements from the root. Reaching kMaxXmlDepth stops further nesting.
    std::size_t depth = 2;  // the root and this field
    std::string checked;
    for (;;) {
      const std::size_t next = text_.find('<', pos_);
      if (next == std::string_view::npos) Fail("an element is not closed");
      // Inside an element with elements the text is checked, and the markup kept as it is.
      std::string& text = field.hasElements ? checked : field.value;
      AppendText(text_.substr(pos_, next - pos_), text);
      pos_ = next;
      // CDATA text is taken as it stands, only its line ends normalized. In a field with elements
      // it is skipped and survives in the raw markup.
      if (Next("<![CDATA[")) {
        // 9 is the length of "<![CDATA[".
        const std::size_t start = pos_ + 9;
        const std::size_t end = text_.find("]]>", start);
        if (end == std::string_view::npos) Fail("a CDATA section is not closed");
        if (!field.hasElements) AppendNormalized(text_.substr(start, end - start), field.value);
        pos_ = end + 3;
      } else if (Next("<!--")) {
        SkipUntil("-->");
      } else if (Next("<?")) {
        SkipUntil("?>");
      } else if (Next("<!")) {
        Fail("a declaration inside an element");
      } else if (Next("</")) {
        // At depth 2 the end tag must close the field itself, which EndTag checks against the
        // field's name.
        if (depth == 2) {
          const std::size_t contentEnd = pos_;
          EndTag(field.name);
          // The raw markup between the field's tags replaces any text gathered before the first
          // child. For example, <A>t<b>x</b></A> gives the value "t<b>x</b>".
          if (field.hasElements)
            field.value = text_.substr(contentStart, contentEnd - contentStart);
          return field;
        }
        // A deeper end tag must match the innermost open element.
        EndTag(open_.back());
        open_.pop_back();
        --depth;
      } else {
        // Checked before a child is opened, so depth never exceeds kMaxXmlDepth.
        if (depth == kMaxXmlDepth)
          Fail("elements nested deeper than " + std::to_string(kMaxXmlDepth) + " levels");
        field.hasElements = true;
        std::string name = StartTag();
        // A self-closed child adds no level and pushes nothing onto open_.
        if (!selfClosed_) {
          open_.push_back(std::move(name));
          ++depth;
        }
      }
    }
  }

  // A view into the caller's text, which stays alive while ReadXmlFields runs the Reader within
  // one call.
  std::string_view text_;
  std::size_t pos_ = 0;
  bool selfClosed_ = false;
  std::vector<std::string> open_;  // elements open inside the field being read
};

}  // namespace

XmlFields ReadXmlFields(std::string_view text) { return Reader(text).Read(); }

// Returns a pointer into `fields` that is valid while that vector is unchanged. With duplicate
// names, the earliest field wins.
const XmlField* FindField(const XmlFields& fields, std::string_view name) {
  for (const XmlField& field : fields)
    if (field.name == name) return &field;
  return nullptr;
}

}  // namespace host::message
