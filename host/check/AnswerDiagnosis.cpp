/*
 * Explains how a body differs from the echostr it was expected to equal. DiagnoseAnswer stops at
 * an exact match, an empty body or a UTF-16 byte-order mark. Otherwise it peels off a UTF-8
 * byte-order mark, whitespace and one pair of quotes, noting each layer, then looks for the
 * echostr in what is left. LooksLikeWebPage separately tells whether a body starts as an HTML
 * document.
 */
#include "host/check/AnswerDiagnosis.h"

#include <algorithm>

#include "host/check/PrintableExcerpt.h"
#include "wxtext/AsciiCase.h"

namespace host {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// A run of whitespace named as a reader sees it: "a newline", "2 spaces", "whitespace ("\r\n")".
std::string DescribeWhitespace(std::string_view run) {
  // A run of one kind is counted, so "   " gives "3 spaces". "\r\n" is matched before the other
  // cases, and any other mix falls back to a printable excerpt.
  const auto all = [&](char c) { return std::all_of(run.begin(), run.end(), [c](char x) { return x == c; }); };
  const std::string count = std::to_string(run.size());
  if (run == "\r\n") return "a line break (\\r\\n)";
  if (all('\n')) return run.size() == 1 ? "a newline (\\n)" : count + " newlines (\\n)";
  if (all(' ')) return run.size() == 1 ? "a space" : count + " spaces";
  if (all('\t')) return run.size() == 1 ? "a tab" : count + " tabs";
  return "whitespace (\"" + PrintableExcerpt(run) + "\")";
}

bool LooksLikeHtml(std::string_view text) {
  // True when some '<' is followed later by a '>', as in "a<b>c"; a lone '<' is not enough.
  const std::size_t open = text.find('<');
  return open != std::string_view::npos && text.find('>', open) != std::string_view::npos;
}

}  // namespace

bool LooksLikeWebPage(std::string_view body) {
  // Skips a UTF-8 byte-order mark and leading spaces, tabs and line breaks, then compares the
  // prefix without regard to ASCII case, so "  <!DOCTYPE HTML>" counts.
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  const std::size_t start = body.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return false;
  body.remove_prefix(start);
  const auto startsWith = [body](std::string_view prefix) {
    return body.size() >= prefix.size() &&
           wxtext::EqualsIgnoringAsciiCase(body.substr(0, prefix.size()), prefix);
  };
  return startsWith("<!doctype html") || startsWith("<html");
}

AnswerDiagnosis DiagnoseAnswer(std::string_view body, std::string_view echostr) {
  AnswerDiagnosis diagnosis;
  if (body == echostr) {
    diagnosis.exact = true;
    return diagnosis;
  }
  if (body.empty()) {
    diagnosis.differences.push_back("the answer is empty");
    return diagnosis;
  }
  if (body.starts_with("\xFF\xFE") || body.starts_with("\xFE\xFF")) {
    diagnosis.differences.push_back("the answer is UTF-16 (byte-order mark " +
                                    std::string(body[0] == '\xFF' ? "FF FE" : "FE FF") +
                                    "); it must be the echostr's plain bytes");
    return diagnosis;
  }

  // Layers a framework or an editor wraps around a correct answer, peeled off from outside in:
  // a byte-order mark, whitespace, quotes, whitespace inside the quotes.
  std::string_view rest = body;
  if (rest.starts_with(kUtf8Bom)) {
    diagnosis.differences.push_back(
        "a UTF-8 byte-order mark (EF BB BF) before it: save the source file without BOM");
    rest.remove_prefix(kUtf8Bom.size());
  }
  // At most two rounds. Round 0 strips whitespace and then quotes. Round 1 strips only whitespace
  // inside those quotes, then ends. Example: a BOM, then a space, "abc" in quotes and a newline,
  // with echostr abc, notes four layers and sets holdsEchostr.
  for (int layer = 0; layer < 2 && rest != echostr; ++layer) {
    const std::size_t first = std::find_if_not(rest.begin(), rest.end(), IsSpace) - rest.begin();
    if (first > 0) {
      diagnosis.differences.push_back(DescribeWhitespace(rest.substr(0, first)) + " before it");
      rest.remove_prefix(first);
    }
    const std::size_t last = std::find_if_not(rest.rbegin(), rest.rend(), IsSpace) - rest.rbegin();
    if (last > 0) {
      diagnosis.differences.push_back(DescribeWhitespace(rest.substr(rest.size() - last)) +
                                      " after it");
      rest.remove_suffix(last);
    }
    if (layer == 0 && rest.size() >= 2 && (rest.front() == '"' || rest.front() == '\'') &&
        rest.back() == rest.front()) {
      diagnosis.differences.push_back(
          std::string("quotes (") + rest.front() + ") around it: write the echostr as plain text, "
          "not as a JSON or quoted string");
      rest = rest.substr(1, rest.size() - 2);
    } else {
      break;
    }
  }
  if (rest == echostr) {
    diagnosis.holdsEchostr = true;
    return diagnosis;
  }

  const std::size_t at = rest.find(echostr);
  // An empty echostr would be found at position 0 of any text, so it counts as not found. In that
  // case the layer notes are discarded, and the one difference quotes the whole body.
  if (at == std::string_view::npos || echostr.empty()) {
    diagnosis.differences.clear();
    diagnosis.differences.push_back("the answer does not hold the echostr: \"" +
                                    PrintableExcerpt(body) + "\"");
    return diagnosis;
  }
  diagnosis.holdsEchostr = true;
  const std::string_view before = rest.substr(0, at);
  const std::string_view after = rest.substr(at + echostr.size());
  // Here the echostr sits inside extra text. That text counts as HTML when either side holds a '<'
  // followed later by a '>'.
  if (LooksLikeHtml(before) || LooksLikeHtml(after)) {
    diagnosis.differences.push_back("HTML around it (before: \"" + PrintableExcerpt(before) +
                                    "\", after: \"" + PrintableExcerpt(after) +
                                    "\"): answer the echostr alone, not a page");
  } else {
    diagnosis.differences.push_back("other text around it (before: \"" + PrintableExcerpt(before) +
                                    "\", after: \"" + PrintableExcerpt(after) + "\")");
  }
  return diagnosis;
}

}  // namespace host
