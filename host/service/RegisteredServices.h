// The wxhost services that the service manager knows, read back from their registered command
// lines (ServiceCommandLine.h). Windows only.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/service/ServiceCommandLine.h"

namespace host {

// The registered command line of a service opened with SERVICE_QUERY_CONFIG, read back; none when
// it is not a wxhost service's.
std::optional<ServiceCommand> RegisteredCommand(SC_HANDLE service);

// The names of the wxhost services whose module is in `folder`: they share its app.cfg. None when
// the service manager cannot be asked.
std::vector<std::string> ServicesServingFolder(const std::filesystem::path& folder);

}  // namespace host
