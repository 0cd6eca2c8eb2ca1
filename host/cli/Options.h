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
  ServiceStop,
  ServicePrepare,
  ServiceRun,
  Help,
  Version
};

struct CommandLine {
  Command command = Command::Serve;
  // With Command::Help, the command whose help was asked for (`wxhost check --help`: Check).
  Command helpOf = Command::Serve;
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

// The server's help: every command's usage, the serving options and limits.
std::string HelpText(unsigned defaultThreads);
// The help of one command: the server's for Serve, else that command's own, short.
std::string HelpText(Command command, unsigned defaultThreads);

// Where a wrong command line is pointed to: "wxhost check --help" for check's, "wxhost --help"
// for serving's or one that names no command.
std::string HelpCommandFor(std::span<const std::string> arguments);

// A path given as a UTF-8 argument.
std::filesystem::path PathFromArgument(const std::string& argument);

}  // namespace host
