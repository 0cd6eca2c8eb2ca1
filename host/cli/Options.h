// The command line of wxhost: serving options, the sign, check and service commands, help and
// version.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "host/base/Error.h"
#include "host/check/CheckOptions.h"
#include "host/check/SignOptions.h"
#include "host/server/ServeOptions.h"
#include "host/service/ServiceOptions.h"

namespace host {

// A command line that cannot be carried out; the message says what is wrong (exit code 2).
class UsageError : public Error {
 public:
  using Error::Error;
};

enum class Command {
  Serve,
  Sign,
  Check,
  ServiceInstall,
  ServiceUninstall,
  ServicePrepare,
  ServiceRun,
  Help,
  Version
};

struct CommandLine {
  Command command = Command::Serve;
  ServeOptions serve;
  SignOptions sign;
  CheckOptions check;
  ServiceOptions service;
  // Every option read, in order (`service install` passes the serving ones on).
  std::vector<GivenOption> given;
};

// `arguments` excludes the program name; they are UTF-8. `defaultThreads` is the number of
// threads when --threads is not given. Throws UsageError.
CommandLine ParseCommandLine(std::span<const std::string> arguments, unsigned defaultThreads);

std::string HelpText(unsigned defaultThreads);

// A path given as a UTF-8 argument.
std::filesystem::path PathFromArgument(const std::string& argument);

}  // namespace host
