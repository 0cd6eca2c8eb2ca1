// `wxhost sign URL`: prints URL signed as the messaging platform signs its address check, signed
// and answered by the module itself, so that the URL is known to pass before it is entered in the
// platform's console.
#pragma once

#include <filesystem>

#include "host/check/SignOptions.h"

namespace host {

// Loads the module, has it sign a verification request with its own token and answer it; 0
// after printing the signed URL, 1 (and the reason) when the module has no token, cannot sign,
// or does not answer with the echostr.
int RunSignCommand(const SignOptions& options);

}  // namespace host
