// `wxhost sign URL`: prints URL signed as the messaging platform signs its address check, with the
// token from the module's settings file.
#pragma once

#include <filesystem>

#include "host/Options.h"

namespace host {

// The module named on the command line, or the one beside the executable.
std::filesystem::path ModulePathOrDefault(const std::optional<std::filesystem::path>& module);

// 0 after printing the signed URL; 1 when there is no settings file or no token in it.
int RunSignCommand(const SignOptions& options);

}  // namespace host
