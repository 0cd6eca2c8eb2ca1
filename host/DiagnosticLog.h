// Error and diagnostic messages of the running server, one line each on stderr, with control
// characters escaped so that text from a client or the module cannot forge log lines.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Every byte for which mustEscape answers true as \xHH (uppercase hex); other bytes as they are.
std::string EscapeBytes(std::string_view text, bool (*mustEscape)(unsigned char));

// Control characters (below 0x20, and 0x7F) as \xHH; a backslash as \x5C, so that escapes in the
// output are unambiguous. Other bytes, UTF-8 included, are kept.
std::string EscapeForLog(std::string_view text);

// "2000-10-10T13:55:36Z wxhost: <message>" on stderr; safe from any thread.
void LogDiagnostic(std::string_view message);

}  // namespace host
