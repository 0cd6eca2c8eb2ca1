// Error and diagnostic messages of the running server on stderr, in the format that the module
// writes too (wxlog/LogFormat.h): "2000-10-10T13:55:36Z wxhost error: <message>", escaped so
// that text from a client or the module cannot forge log lines. Lines from one place in the code
// are limited per second (kMaxLogLinesPerSecond); the rest are counted and summarised.
#pragma once

#include <string>
#include <string_view>

#include "wxlog/LogFormat.h"

namespace host {

using wxlog::Level;

// Every byte for which mustEscape answers true as \xHH (uppercase hex); other bytes as they are.
std::string EscapeBytes(std::string_view text, bool (*mustEscape)(unsigned char));

// Text that a client sent, as a part of a diagnostic: cut to kMaxLoggedClientBytes.
std::string ClientText(std::string_view text);

// Writes one line; safe from any thread. Locks only when it writes or counts a line. The place
// of the call (the default arguments) is what the lines are limited by.
void LogDiagnostic(Level level, std::string_view message, const char* file = __builtin_FILE(),
                   unsigned line = __builtin_LINE());
// An error.
void LogDiagnostic(std::string_view message, const char* file = __builtin_FILE(),
                   unsigned line = __builtin_LINE());

// Writes the summaries of the lines held back so far, before the log's outputs go away (they are
// written at the process's end otherwise).
void FlushDiagnostics();

}  // namespace host
