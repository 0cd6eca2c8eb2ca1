// The name of a Windows error code (WSAEADDRINUSE), for messages where the system has no text
// for it: Wine, and Windows installations without the text of every code, answer some codes,
// the sockets' among them, with none. Windows only.
#pragma once

#include <string_view>

namespace host {

// The code's name as the SDK's headers spell it, or empty for a code not known here.
std::string_view SystemErrorName(unsigned long error);

}  // namespace host
