// `wxhost service uninstall`.
#include <windows.h>

#include <iostream>

#include "host/base/Error.h"
#include "host/base/WideText.h"
#include "host/service/EventLogSource.h"
#include "host/service/RegisteredServices.h"
#include "host/service/ServiceCommands.h"
#include "host/service/ServiceManager.h"
#include "host/service/ServiceStop.h"

namespace host {

int UninstallService(const ServiceOptions& options) {
  try {
    const ServiceHandle manager = OpenServiceManager(SC_MANAGER_CONNECT);
    const std::wstring name = WideFromUtf8(options.name);
    const ServiceHandle service(
        OpenServiceW(manager.get(), name.c_str(),
                     SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_STOP | DELETE));
    if (!service)
      throw Error("cannot open the service " + options.name + ": " + SystemMessage(GetLastError()));
    // Only what this wxhost's `service install` made is removed, never another program's service.
    const RegisteredService registered = ReadRegisteredService(service.get(), options.name);
    if (!registered.own)
      throw Error("the service " + options.name + " " + registered.whyNotOwn +
                  "; it is left as it is");
    // Removed only once stopped and its process has ended: else the service manager keeps it,
    // marked for deletion, until it has.
    if (!StopServiceAndWait(service.get(), options.name, "wxhost service uninstall"))
      std::cerr << "wxhost service uninstall: the service manager removes " << options.name
                << " once it has stopped\n";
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
