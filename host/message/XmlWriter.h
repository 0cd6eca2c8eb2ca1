// Writing the elements of a reply as the platform writes them: text in CDATA sections, numbers
// as plain text.
#pragma once

#include <string>
#include <string_view>

namespace host::message {

// <name><![CDATA[value]]></name>; a "]]>" inside the value is split across two sections.
void AppendCdataElement(std::string& out, std::string_view name, std::string_view value);

// <name>value</name>, with '&', '<' and '>' as entities.
void AppendTextElement(std::string& out, std::string_view name, std::string_view value);

}  // namespace host::message
