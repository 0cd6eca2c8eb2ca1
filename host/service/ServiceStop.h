// Stopping a service and waiting until its process has ended, for `service stop` and `service
// uninstall`. Windows only.
#pragma once

#include <windows.h>

#include <string>

namespace host {

// Asks the service to stop unless it is stopped or stopping (again while it is starting and
// cannot take the stop yet), then waits, up to kServiceStopWait in all, until the service manager
// has it stopped and the process it ran in has ended: a service reports itself stopped a moment
// before its process ends, and its program's file stays in use until then. `service` needs
// SERVICE_QUERY_STATUS and SERVICE_STOP. Says what it does on stdout and what failed on stderr,
// each line starting with `command`; returns whether the process has ended (or none ran).
bool StopServiceAndWait(SC_HANDLE service, const std::string& name, const std::string& command);

}  // namespace host
