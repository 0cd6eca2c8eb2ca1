// Services are Windows's: elsewhere the command line never offers these commands.
#include <iostream>

#include "host/service/ServiceCommands.h"

namespace host {
namespace {

int Unavailable() {
  std::cerr << "wxhost service: Windows services are not available on this system\n";
  return 2;
}

}  // namespace

int InstallService(const ServiceOptions&, const ServeOptions&) { return Unavailable(); }
int UninstallService(const ServiceOptions&) { return Unavailable(); }
int StopService(const ServiceOptions&) { return Unavailable(); }
int PrepareService(const ServiceOptions&, const ServeOptions&) { return Unavailable(); }
int RunService(const ServiceOptions&, const ServeOptions&) { return Unavailable(); }

}  // namespace host
