// The `wxhost service` commands, which make wxhost a Windows service (Windows only; the command
// line offers them nowhere else):
//
//   install    prepare, then register the service (ServiceInstall_win32.cpp)
//   uninstall  stop it if it runs, then remove it and its event source (ServiceUninstall_win32.cpp)
//   stop       stop it and wait until its process has ended (ServiceStop_win32.cpp)
//   prepare    app.cfg beside the module only (SettingsFile.h), for an installer of its own
//   run        what the service manager starts: the server as a service (ServiceRun_win32.cpp)
//
// Each returns the process's exit status and says what it did on stdout, what failed on stderr.
#pragma once

#include "host/server/ServeOptions.h"
#include "host/service/ServiceOptions.h"

namespace host {

int InstallService(const ServiceOptions& service, const ServeOptions& serve);
int UninstallService(const ServiceOptions& service);
int StopService(const ServiceOptions& service);
int PrepareService(const ServiceOptions& service, const ServeOptions& serve);
int RunService(const ServiceOptions& service, const ServeOptions& serve);

}  // namespace host
