// `wxhost service install`, `uninstall` and `prepare`.
#include <windows.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "host/base/Error.h"
#include "host/base/Limits.h"
#include "host/base/PathText.h"
#include "host/base/WideText.h"
#include "host/bridge/ModuleLoader.h"
#include "host/service/EventLogSource.h"
#include "host/service/RegisteredServices.h"
#include "host/service/ServiceAccount.h"
#include "host/service/ServiceCommandLine.h"
#include "host/service/ServiceCommands.h"
#include "host/service/SettingsFile.h"
#include "host/service/WindowsHandles.h"

namespace host {
namespace {

constexpr std::string_view kDescription =
    "Serves the wxmodule web application over HTTP (wxhost). Its settings and verification token "
    "are in app.cfg beside the module; its messages are in the Application log.";

std::string Who(const std::string& name) { return Utf8FromWide(ServiceAccountName(name)); }

ServiceHandle OpenManager(DWORD access) {
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, access));
  if (!manager) {
    const DWORD error = GetLastError();
    throw Error("cannot reach the service manager: " + SystemMessage(error) +
                (error == ERROR_ACCESS_DENIED ? "; run this from an administrator's console" : ""));
  }
  return manager;
}

void PrintPreparation(const std::string& command, const SettingsPreparation& preparation) {
  const std::string path = PathText(preparation.path);
  std::string accounts;
  for (const std::string& reader : preparation.readers)
    accounts += (accounts.empty() ? "" : ", ") + Who(reader);
  const std::string readers = "only Administrators, SYSTEM and " + accounts + " may read it";
  switch (preparation.outcome) {
    case SettingsPreparation::Outcome::Created:
      std::cout << command << ": created " << path
                << " with a new random token (section [WX], key Token); " << readers
                << ". Enter the token in the platform's console.\n";
      break;
    case SettingsPreparation::Outcome::Secured: {
      std::string reasons;
      for (const std::string& problem : preparation.problems)
        reasons += (reasons.empty() ? "" : "; ") + problem;
      std::cout << command << ": kept the settings of " << path << " and tightened who may read it ("
                << reasons << "): now " << readers << ".\n";
      break;
    }
    case SettingsPreparation::Outcome::Kept:
      std::cout << command << ": kept " << path << "; " << readers << " already.\n";
      break;
  }
  if (preparation.missingToken)
    std::cerr << command << ": warning: " << path
              << " has no token (section [WX], key Token): the service will not start until it "
                 "has one\n";
}

std::filesystem::path ModuleOf(const ServeOptions& serve) {
  return std::filesystem::absolute(ModulePathOrDefault(serve.module));
}

SettingsPreparation Prepare(const std::string& command, const ServiceOptions& service,
                            const ServeOptions& serve) {
  const std::filesystem::path module = ModuleOf(serve);
  if (!std::filesystem::exists(module))
    std::cerr << command << ": warning: there is no module at " << PathText(module)
              << " yet; the service will not start without it\n";
  SettingsPreparation preparation = PrepareSettings(module.parent_path(), service.name);
  PrintPreparation(command, preparation);
  return preparation;
}

// A setting the service manager must keep; `optional` ones (refinements that older service
// managers do not know) are only warned about when it does not know their kind.
void Configure(SC_HANDLE service, DWORD level, void* info, const char* what, bool optional) {
  if (ChangeServiceConfig2W(service, level, info)) return;
  const DWORD error = GetLastError();
  if (optional && error == ERROR_INVALID_LEVEL) {
    std::cerr << "wxhost service install: warning: this system's service manager does not keep "
              << what << " (" << SystemMessage(error) << ")\n";
    return;
  }
  throw Error(std::string("cannot set ") + what + ": " + SystemMessage(error));
}

void ConfigureService(SC_HANDLE service, const ServeOptions& serve) {
  std::wstring description = WideFromUtf8(kDescription);
  SERVICE_DESCRIPTIONW describe{description.data()};
  Configure(service, SERVICE_CONFIG_DESCRIPTION, &describe, "the description", false);

  SC_ACTION actions[kServiceRestartDelays.size()];
  for (std::size_t i = 0; i < kServiceRestartDelays.size(); ++i)
    actions[i] = {SC_ACTION_RESTART,
                  static_cast<DWORD>(std::chrono::milliseconds(kServiceRestartDelays[i]).count())};
  SERVICE_FAILURE_ACTIONSW failure{};
  failure.dwResetPeriod = static_cast<DWORD>(kServiceFailureResetPeriod.count());
  failure.cActions = static_cast<DWORD>(kServiceRestartDelays.size());
  failure.lpsaActions = actions;
  Configure(service, SERVICE_CONFIG_FAILURE_ACTIONS, &failure, "the restarts after a failure",
            false);
  // A start that fails (no token, the port taken) ends with an exit code, not a crash: it is a
  // failure too, and restarted alike.
  SERVICE_FAILURE_ACTIONS_FLAG onExitCode{TRUE};
  Configure(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &onExitCode,
            "the restarts after a stop with an error (only crashes are restarted)", true);

  SERVICE_SID_INFO sid{SERVICE_SID_TYPE_UNRESTRICTED};
  Configure(service, SERVICE_CONFIG_SERVICE_SID_INFO, &sid, "the service's own SID", true);
  // The one privilege a program needs to reach files through folders; the service manager takes
  // every other one out of the service's token.
  wchar_t privileges[] = L"SeChangeNotifyPrivilege\0";
  SERVICE_REQUIRED_PRIVILEGES_INFOW required{privileges};
  Configure(service, SERVICE_CONFIG_REQUIRED_PRIVILEGES_INFO, &required,
            "the privileges the service is limited to", true);
  // Before a shutdown the service drains as on a stop, given its grace and a margin.
  SERVICE_PRESHUTDOWN_INFO preshutdown{static_cast<DWORD>(
      (serve.limits.shutdownGrace + kServiceStopMargin).count())};
  Configure(service, SERVICE_CONFIG_PRESHUTDOWN_INFO, &preshutdown,
            "the time given to drain before a shutdown", true);
}

void Register(const ServiceOptions& options, const ServeOptions& serve) {
  const std::filesystem::path executable = ExecutablePath();
  const std::wstring name = WideFromUtf8(options.name);
  const std::wstring display = L"wxhost (" + name + L")";
  const std::wstring commandLine = WideFromUtf8(ServiceCommandLine(executable, options));
  const std::wstring account = ServiceAccountName(options.name);

  const ServiceHandle manager = OpenManager(SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE);
  ServiceHandle service(CreateServiceW(
      manager.get(), name.c_str(), display.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
      SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, commandLine.c_str(), nullptr, nullptr, nullptr,
      account.c_str(), nullptr));
  if (!service) {
    const DWORD error = GetLastError();
    throw Error("cannot register the service " + options.name + ": " + SystemMessage(error) +
                (error == ERROR_SERVICE_EXISTS
                     ? "; remove it first with: wxhost service uninstall --name " + options.name
                     : ""));
  }
  try {
    ConfigureService(service.get(), serve);
    AddEventLogSource(options.name, executable);
  } catch (...) {
    // Nothing half made stays behind.
    DeleteService(service.get());
    RemoveEventLogSource(options.name);
    throw;
  }
  std::cout << "wxhost service install: registered the service " << options.name << " ("
            << Utf8FromWide(display) << "), which starts with the machine, runs as "
            << Who(options.name) << " and is restarted after a failure:\n  "
            << Utf8FromWide(commandLine) << "\nIts messages go to the Application log (source "
            << options.name << "). Start it with: net start " << options.name << "\n";
}

// Asks a running service to stop and waits, a bounded time, until it has.
void StopAndWait(SC_HANDLE service, const std::string& name) {
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(service, &status)) return;
  if (status.dwCurrentState == SERVICE_STOPPED) return;
  if (status.dwCurrentState != SERVICE_STOP_PENDING) {
    std::cout << "wxhost service uninstall: stopping " << name << "\n";
    if (!ControlService(service, SERVICE_CONTROL_STOP, &status) &&
        GetLastError() != ERROR_SERVICE_NOT_ACTIVE)
      std::cerr << "wxhost service uninstall: cannot stop " << name << ": "
                << SystemMessage(GetLastError()) << "\n";
  }
  const auto deadline = std::chrono::steady_clock::now() + kServiceStopWait;
  while (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(kServiceStatePoll);
  if (status.dwCurrentState != SERVICE_STOPPED)
    std::cerr << "wxhost service uninstall: " << name << " has not stopped within "
              << std::chrono::duration_cast<std::chrono::seconds>(kServiceStopWait).count()
              << " s; the service manager removes it once it has\n";
}

}  // namespace

int PrepareService(const ServiceOptions& service, const ServeOptions& serve) {
  try {
    Prepare("wxhost service prepare", service, serve);
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "wxhost service prepare: " << error.what() << "\n";
    return 1;
  }
}

int InstallService(const ServiceOptions& service, const ServeOptions& serve) {
  try {
    Prepare("wxhost service install", service, serve);
    Register(service, serve);
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "wxhost service install: " << error.what() << "\n";
    return 1;
  }
}

int UninstallService(const ServiceOptions& options) {
  try {
    const ServiceHandle manager = OpenManager(SC_MANAGER_CONNECT);
    const std::wstring name = WideFromUtf8(options.name);
    const ServiceHandle service(OpenServiceW(
        manager.get(), name.c_str(),
        SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_STOP | DELETE));
    if (!service)
      throw Error("cannot open the service " + options.name + ": " +
                  SystemMessage(GetLastError()));
    // Only what `service install` made is removed, never another program's service.
    if (!RegisteredCommand(service.get()))
      throw Error("the service " + options.name + " is not a wxhost service; it is left as it is");
    StopAndWait(service.get(), options.name);
    if (!DeleteService(service.get()) && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE)
      throw Error("cannot remove the service " + options.name + ": " +
                  SystemMessage(GetLastError()));
    RemoveEventLogSource(options.name);
    std::cout << "wxhost service uninstall: removed the service " << options.name
              << " and its event source; app.cfg beside the module is left as it is\n";
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "wxhost service uninstall: " << error.what() << "\n";
    return 1;
  }
}

}  // namespace host
