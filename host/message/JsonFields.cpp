/*
 * Writes the fields as one JSON object, skipping any name that has already been written.
 */
#include "host/message/JsonFields.h"

#include <set>
#include <string_view>

namespace host::message {
namespace {

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

std::string FieldsAsJson(const XmlFields& fields) {
  std::string out = "{";
  std::set<std::string_view> written;
  for (const XmlField& field : fields) {
    if (!written.insert(field.name).second) continue;
    // The set's size shows whether a field came before, so a comma precedes every field but the
    // first.
    if (written.size() > 1) out += ',';
    AppendJsonString(out, field.name);
    out += ':';
    AppendJsonString(out, field.value);
  }
  out += '}';
  return out;
}

}  // namespace host::message
