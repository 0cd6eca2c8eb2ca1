// The command line that the service manager starts a wxhost service with:
//
//   "C:\Program Files\wxhost\wxhost.exe" service run --name NAME [the serving options given]
//
// Each argument is quoted so that the program reads it back exactly (CommandLineToArgvW's rules),
// and the value of a path option is made absolute: a service starts in the system's folder.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/service/ServiceOptions.h"

namespace host {

// UTF-8. `executable` is wxhost's own full path.
std::string ServiceCommandLine(const std::filesystem::path& executable,
                               const ServiceOptions& options);

// One argument as a Windows program's command line carries it: as it is when it has no space, tab
// or quote, else in quotes, with quotes and the backslashes before them escaped.
std::string QuoteArgument(std::string_view argument);

// What a registered command line says, read back from its arguments (the program's path first):
// the program, the service's name and the module it serves (--module, else the module beside the
// program).
struct ServiceCommand {
  std::filesystem::path program;
  std::string name;
  std::filesystem::path module;
};
// None when the arguments are not those of a wxhost service ("service run --name NAME" after the
// program).
std::optional<ServiceCommand> ReadServiceCommand(std::span<const std::string> arguments);

}  // namespace host
