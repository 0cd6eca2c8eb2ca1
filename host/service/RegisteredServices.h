// The wxhost services that the service manager knows, read back from their registered command
// lines (ServiceCommandLine.h). Windows only.
//
// A service is this wxhost's own only when its command line is a wxhost service's, its program is
// this very wxhost.exe (the same file, not a path that reads alike) and the name it is run under
// is the service's own. Nothing is removed from, or given app.cfg for, any other service: another
// program's, another copy of wxhost's, or one whose command line names another service.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/service/ServiceCommandLine.h"

namespace host {

struct RegisteredService {
  // What its command line says, when it is this wxhost's own service; none otherwise.
  std::optional<ServiceCommand> own;
  // Otherwise why not, to follow the service's name in a sentence ("is not a wxhost service: ...").
  std::string whyNotOwn;
};

// A service opened with SERVICE_QUERY_CONFIG under the name `serviceName`, looked at. Throws Error
// when this executable's own path cannot be found.
RegisteredService ReadRegisteredService(SC_HANDLE service, const std::string& serviceName);

// The names of this wxhost's own services whose module is in `folder`: they share its app.cfg.
// None when the service manager cannot be asked.
std::vector<std::string> ServicesServingFolder(const std::filesystem::path& folder);

}  // namespace host
