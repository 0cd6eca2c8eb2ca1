/*
 * Appends one XML element to `out` without clearing it: the value goes either into CDATA sections,
 * splitting any "]]>" across two of them, or into escaped text. The element name is written as
 * given, unchecked.
 */
#include "host/message/XmlWriter.h"

namespace host::message {

void AppendCdataElement(std::string& out, std::string_view name, std::string_view value) {
  out += '<';
  out += name;
  out += "><![CDATA[";
  // For "a]]>b" this writes "a]]", closes the section and opens another, then keeps ">b", giving
  // <![CDATA[a]]]]><![CDATA[>b]]>.
  for (std::size_t end = value.find("]]>"); end != std::string_view::npos;
       end = value.find("]]>")) {
    // "]]" ends this section, ">" starts the next.
    out += value.substr(0, end + 2);
    out += "]]><![CDATA[";
    value.remove_prefix(end + 2);
  }
  out += value;
  out += "]]></";
  out += name;
  out += '>';
}

void AppendTextElement(std::string& out, std::string_view name, std::string_view value) {
  out += '<';
  out += name;
  out += '>';
  for (const char c : value) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  out += "</";
  out += name;
  out += '>';
}

}  // namespace host::message
