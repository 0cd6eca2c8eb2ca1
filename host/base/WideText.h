// UTF-8 and the UTF-16 text of the Windows API, both ways. Windows only.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Invalid UTF-8 becomes U+FFFD.
std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

// Bytes that an interface read from the wire and gave as UTF-16 through the ANSI code page (as
// WinHTTP gives a server's reason phrase and headers), as they were: text from outside, to be
// escaped by the log's rules like any other.
std::string WireBytesFromWide(std::wstring_view wide);

// The system's message for an error code, as UTF-8 without its line break, and the code:
// "Only one usage of each socket address ... is normally permitted (error 10048)"; where the
// system has no text, the code's name: "WSAEADDRINUSE (error 10048)".
std::string SystemMessage(unsigned long error);

}  // namespace host
