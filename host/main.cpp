// wxhost: loads the web-application module and serves it over HTTP/1.1.
#include <algorithm>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "host/base/DiagnosticLog.h"
#include "host/base/EventLogOutput.h"
#include "host/base/FileLogOutput.h"
#include "host/base/StandardErrorRoute.h"
#include "host/check/CheckCommand.h"
#include "host/cli/Options.h"
#include "host/server/MessageForwarding.h"
#include "host/server/Server.h"
#include "host/check/SignCommand.h"
#include "host/bridge/WebModule.h"
#include "host/service/ServiceCommands.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "host/base/WideText.h"
#endif

namespace {

// The arguments after the program name, as UTF-8.
std::vector<std::string> Arguments(int argc, char** argv) {
#ifdef _WIN32
  // The narrow argv of Windows is in the ANSI code page; the wide command line is exact.
  (void)argc;
  (void)argv;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; wide && i < count; ++i) arguments.push_back(host::Utf8FromWide(wide[i]));
  if (wide) LocalFree(wide);
  return arguments;
#else
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
#endif
}

// With --log-file, every line of standard error (wxhost's and the module's) goes to the file too,
// and on to the console as before.
std::unique_ptr<host::StandardErrorRoute> RouteLog(const host::ServeOptions& options) {
  if (!options.logFile) return nullptr;
  std::vector<std::unique_ptr<host::LogOutput>> outputs;
  outputs.push_back(host::MakeFileLogOutput(*options.logFile, options.logFileMaxBytes,
                                            host::kLogFileKeptGenerations));
  return std::make_unique<host::StandardErrorRoute>(std::move(outputs));
}

int Serve(const host::ServeOptions& options) {
  std::unique_ptr<host::StandardErrorRoute> route;
  try {
    route = RouteLog(options);
  } catch (const host::Error& error) {
    std::cerr << "wxhost: " << error.what() << "\n";
    return 1;
  }
  std::unique_ptr<host::WebModule> module;
  std::unique_ptr<host::forward::MessageGate> messages;
  try {
    module = host::WebModule::Load(host::ModulePathOrDefault(options.module));
    module->Initialize();
    messages = host::OpenMessageGate(options, *module);
  } catch (const std::exception& error) {
    std::cerr << "wxhost: " << error.what() << "\n";
    return 1;
  }
  const int status = host::RunServer(options, *module, nullptr, messages.get());
  // Unloading runs the module's finalization, after the last request has been answered.
  module.reset();
  host::FlushDiagnostics();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = Arguments(argc, argv);
  const unsigned defaultThreads = std::max(1u, std::thread::hardware_concurrency());
  host::CommandLine commandLine;
  try {
    commandLine = host::ParseCommandLine(arguments, defaultThreads);
  } catch (const host::UsageError& error) {
    std::cerr << "wxhost: " << error.what() << "\nTry '" << host::HelpCommandFor(arguments)
              << "' for more information.\n";
#ifdef _WIN32
    // A service has no console to say this on: its registered command line was changed.
    if (arguments.size() >= 2 && arguments[0] == "service" && arguments[1] == "run")
      host::ReportToEventLog(std::string(host::kDefaultServiceName), host::Level::Error,
                             "a service cannot start: its command line is wrong: " +
                                 std::string(error.what()));
#endif
    return 2;
  }
  try {
    switch (commandLine.command) {
      case host::Command::Help:
        std::cout << host::HelpText(commandLine.helpOf, defaultThreads);
        return 0;
      case host::Command::Version:
        std::cout << "wxhost " WXHOST_VERSION "\n";
        return 0;
      case host::Command::Sign:
        return host::RunSignCommand(commandLine.sign);
      case host::Command::Check:
        return host::RunCheckCommand(commandLine.check);
      case host::Command::Serve:
        return Serve(commandLine.serve);
      case host::Command::ServiceInstall:
        return host::InstallService(commandLine.service, commandLine.serve);
      case host::Command::ServiceUninstall:
        return host::UninstallService(commandLine.service);
      case host::Command::ServiceStop:
        return host::StopService(commandLine.service);
      case host::Command::ServicePrepare:
        return host::PrepareService(commandLine.service, commandLine.serve);
      case host::Command::ServiceRun:
        return host::RunService(commandLine.service, commandLine.serve);
    }
  } catch (const std::exception& error) {
    std::cerr << "wxhost: " << error.what() << "\n";
  }
  return 1;
}
