// The platform's error log: one line per message on standard error.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Control characters, backslashes and bytes that are not valid UTF-8 become \xHH, so a logged
// value (a user agent, a path) cannot forge log lines or drive a terminal.
std::string EscapeForLog(std::string_view text);

// Writes "wxmodule: <message>" as one line; safe from many threads.
void LogError(std::string_view message);

}  // namespace platform
