// Text between the UTF-8 of wxhost and the UTF-16 of the Windows interfaces the check calls.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Invalid UTF-8 becomes U+FFFD; URLs and paths of the check are valid.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

// The bytes that WinHTTP read from the wire and gave as UTF-16 through the ANSI code page, as
// they were: the server's text, to be escaped by the log's rules like any other.
std::string WireBytesFromWide(std::wstring_view text);

}  // namespace host
