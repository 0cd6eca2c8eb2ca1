// The one way the check and sign show a piece of what a server or the module answered: short
// enough for a report line, and escaped so that nothing in it can act on the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/base/Limits.h"

namespace host {

// At most `maxBytes` of `text`, cut at a character boundary and escaped as the log escapes text
// from outside (wxlog::EscapeLogText: "\x0A", "\u202E"), with the quote as "\x22" too, as the
// report quotes an excerpt; "..." when cut.
std::string PrintableExcerpt(std::string_view text, std::size_t maxBytes = kAnswerExcerptBytes);

}  // namespace host
