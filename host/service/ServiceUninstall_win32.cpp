// `wxhost service uninstall`.
#include <windows.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "host/base/Error.h"
#include "host/base/Limits.h"
#include "host/base/WideText.h"
#include "host/service/EventLogSource.h"
#include "host/service/RegisteredServices.h"
#include "host/service/ServiceCommands.h"
#include "host/service/ServiceManager.h"

namespace host {
namespace {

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

int UninstallService(const ServiceOptions& options) {
  try {
    const ServiceHandle manager = OpenServiceManager(SC_MANAGER_CONNECT);
    const std::wstring name = WideFromUtf8(options.name);
    const ServiceHandle service(OpenServiceW(
        manager.get(), name.c_str(),
        SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_STOP | DELETE));
    if (!service)
      throw Error("cannot open the service " + options.name + ": " +
                  SystemMessage(GetLastError()));
    // Only what this wxhost's `service install` made is removed, never another program's service.
    const RegisteredService registered = ReadRegisteredService(service.get(), options.name);
    if (!registered.own)
      throw Error("the service " + options.name + " " + registered.whyNotOwn +
                  "; it is left as it is");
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
