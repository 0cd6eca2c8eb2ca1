// UTF-8 and the UTF-16 text of the Windows API, both ways. Windows only.
#pragma once

#include <string>
#include <string_view>

namespace host {

std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

// The system's message for an error code, as UTF-8 without its line break.
std::string SystemMessage(unsigned long error);

}  // namespace host
