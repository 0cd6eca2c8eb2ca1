#include "web/UTF8ContentParser.h"

#include <string_view>

#include "rtlbase/TextConversion.h"

namespace web {
namespace {

constexpr char kNul = '\0';
constexpr char kDoubleQuote = '"';
constexpr char kNoQuote = '\0';
constexpr char kSeparator = '&';

// Between fields: the whitespace set (empty for form bodies) plus CR and LF.
bool InSkipSet(char c) { return c == '\r' || c == '\n'; }
// Ends a field outside a quoted stretch.
bool InStopSet(char c) {
  return c == kSeparator || c == kNul || c == '\r' || c == '\n' || c == kDoubleQuote;
}
// Ends a quoted stretch.
bool InQuoteEndSet(char c) { return c == kNul || c == kDoubleQuote; }

rtl::String DecodeField(std::string_view field) {
  // Bytes that are not valid UTF-8 become U+FFFD, one per ill-formed sequence, as browsers
  // decode form data: rejecting the whole field would lose its name and its valid characters
  // along with the bad bytes, leaving an empty line that no longer says which field it was.
  return rtl::Utf8DecodeReplacing(rtl::HTTPDecode(field));
}

// Field extraction over zero-terminated text: "&" separates fields, CR and LF end a field
// outside a quoted stretch and are skipped between fields, a double quote opens or closes a
// quoted stretch in which only NUL and the closing quote count, and a quote that starts its
// field is left out of it. Quotes inside a field are kept.
void ExtractFields(const char* text, rtl::TStrings& fields) {
  if (*text == kNul) return;
  // Carried from one field to the next. A pass only ends with it set after reaching NUL,
  // so in practice every pass starts with it cleared.
  char quote = kNoQuote;
  const char* current = text;
  for (;;) {
    while (InSkipSet(*current)) ++current;
    const char* head = current;
    bool inQuote = false;
    bool leadQuote = false;
    for (;;) {
      while ((inQuote && !InQuoteEndSet(*current)) || !InStopSet(*current)) ++current;
      if (*current != kDoubleQuote) break;
      if (quote == kDoubleQuote) {
        quote = kNoQuote;
      } else {
        leadQuote = head == current;
        quote = kDoubleQuote;
        if (leadQuote) ++head;
      }
      inQuote = quote != kNoQuote;
      if (!inQuote) break;
      ++current;  // past the opening quote, never past the terminator
    }
    if (!leadQuote && *current == kDoubleQuote) ++current;
    const bool endOfText = *current == kNul;
    if (*head != kNul) {
      fields.Add(DecodeField(std::string_view(head, static_cast<std::size_t>(current - head))));
    }
    // Stopping here rather than after the advance keeps the position on the terminator.
    if (endOfText) break;
    ++current;
  }
}

}  // namespace

constinit const rtl::TContentParserClass TUTF8ContentParser::ClassInfo =
    rtl::MakeContentParserClass<TUTF8ContentParser>("TUTF8ContentParser");

TUTF8ContentParser::TUTF8ContentParser(rtl::TWebRequest& webRequest) : rtl::TContentParser(webRequest) {}

TUTF8ContentParser::~TUTF8ContentParser() = default;

rtl::TStrings& TUTF8ContentParser::GetContentFields() {
  if (FContentFields) return *FContentFields;
  FContentFields = std::make_unique<rtl::TStringList>();
  if (WebRequest().ContentLength() > 0) {
    // The body may contain NUL and is not terminated in memory; the copy's c_str() is, and
    // a NUL inside it ends the parse as in any zero-terminated text.
    const rtl::RawByteString body = WebRequest().RawContent();
    ExtractFields(body.c_str(), *FContentFields);
  }
  return *FContentFields;
}

bool TUTF8ContentParser::CanParse(rtl::TWebRequest&) { return true; }

namespace UTF8ContentParserUnit {

void Initialization() { rtl::RegisterContentParser(TUTF8ContentParser::ClassInfo); }

void Finalization() { rtl::UnregisterContentParser(TUTF8ContentParser::ClassInfo); }

}  // namespace UTF8ContentParserUnit

}  // namespace web
