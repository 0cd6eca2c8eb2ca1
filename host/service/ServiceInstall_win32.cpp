// `wxhost service install` and `prepare`.
#include <windows.h>

#include <chrono>
#include <iostream>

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
#include "host/service/ServiceManager.h"
#include "host/service/SettingsFile.h"

namespace host {
namespace {

constexpr std::string_view kDescription =
    "Serves the wxmodule web application over HTTP (wxhost). Its settings and verification token "
    "are in app.cfg beside the module; its messages are in the Application log.";

std::string Who(const std::string& name) { return Utf8FromWide(ServiceAccountName(name)); }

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

// Nothing half made stays behind.
void Unregister(SC_HANDLE service, const std::string& name) {
  DeleteService(service);
  RemoveEventLogSource(name);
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

// A name that a service has already: said whether that service is this wxhost's, which
// `service uninstall` removes, or another program's, which is left alone.
[[noreturn]] void RefuseTakenName(SC_HANDLE manager, const std::string& name) {
  const std::string taken =
      "cannot register the service " + name + ": " + SystemMessage(ERROR_SERVICE_EXISTS) + "; ";
  const ServiceHandle existing(
      OpenServiceW(manager, WideFromUtf8(name).c_str(), SERVICE_QUERY_CONFIG));
  if (!existing) throw Error(taken + "choose another --name");
  const RegisteredService registered = ReadRegisteredService(existing.get(), name);
  if (registered.own)
    throw Error(taken + "remove it first with: wxhost service uninstall --name " + name);
  throw Error(taken + "it " + registered.whyNotOwn + "; choose another --name");
}

struct Registration {
  ServiceHandle service;
  std::wstring display;
  std::wstring commandLine;
};

// The service with its settings and its event source, or, when a step fails, nothing.
Registration Register(const ServiceOptions& options, const ServeOptions& serve) {
  const std::filesystem::path executable = ExecutablePath();
  const std::wstring name = WideFromUtf8(options.name);
  Registration registration;
  registration.display = L"wxhost (" + name + L")";
  registration.commandLine = WideFromUtf8(ServiceCommandLine(executable, options));
  const std::wstring account = ServiceAccountName(options.name);

  const ServiceHandle manager = OpenServiceManager(SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE);
  registration.service.reset(CreateServiceW(
      manager.get(), name.c_str(), registration.display.c_str(), SERVICE_ALL_ACCESS,
      SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
      registration.commandLine.c_str(), nullptr, nullptr, nullptr, account.c_str(), nullptr));
  if (!registration.service) {
    const DWORD error = GetLastError();
    if (error == ERROR_SERVICE_EXISTS) RefuseTakenName(manager.get(), options.name);
    throw Error("cannot register the service " + options.name + ": " + SystemMessage(error));
  }
  try {
    ConfigureService(registration.service.get(), serve);
    AddEventLogSource(options.name, executable);
  } catch (...) {
    Unregister(registration.service.get(), options.name);
    throw;
  }
  return registration;
}

void PrintRegistration(const ServiceOptions& options, const Registration& registration) {
  std::cout << "wxhost service install: registered the service " << options.name << " ("
            << Utf8FromWide(registration.display) << "), which starts with the machine, runs as "
            << Who(options.name) << " and is restarted after a failure:\n  "
            << Utf8FromWide(registration.commandLine)
            << "\nIts messages go to the Application log (source " << options.name
            << "). Start it with: net start " << options.name << "\n";
}

// app.cfg is given to the account of the service of that name: never when that service is
// another program's. A name that no service has yet is the one that the installer that runs this
// registers.
void RefuseAnotherProgramsService(const std::string& name) {
  const ServiceHandle manager = OpenServiceManager(SC_MANAGER_CONNECT);
  const ServiceHandle existing(
      OpenServiceW(manager.get(), WideFromUtf8(name).c_str(), SERVICE_QUERY_CONFIG));
  if (!existing) {
    const DWORD error = GetLastError();
    if (error == ERROR_SERVICE_DOES_NOT_EXIST) return;
    throw Error("cannot look at the service " + name + ": " + SystemMessage(error));
  }
  const RegisteredService registered = ReadRegisteredService(existing.get(), name);
  if (!registered.own)
    throw Error("the service " + name + " " + registered.whyNotOwn +
                "; its account is given nothing, and app.cfg is left as it is");
}

}  // namespace

int PrepareService(const ServiceOptions& service, const ServeOptions& serve) {
  try {
    RefuseAnotherProgramsService(service.name);
    Prepare("wxhost service prepare", service, serve);
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "wxhost service prepare: " << error.what() << "\n";
    return 1;
  }
}

// The service is registered first: its name is checked by that, and app.cfg is given only to the
// account of a service that this command has made, which goes again when app.cfg cannot be made
// ready.
int InstallService(const ServiceOptions& service, const ServeOptions& serve) {
  try {
    const Registration registration = Register(service, serve);
    try {
      Prepare("wxhost service install", service, serve);
    } catch (...) {
      Unregister(registration.service.get(), service.name);
      throw;
    }
    PrintRegistration(service, registration);
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "wxhost service install: " << error.what() << "\n";
    return 1;
  }
}

}  // namespace host
