// What the `wxhost service` commands act on: the service's name and, for `service install`, the
// serving options given, which become part of the service's own command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/base/Limits.h"

namespace host {

// One option as it was given on the command line.
struct GivenOption {
  std::string name;                  // "--port"
  std::optional<std::string> value;  // none for an option that takes none
  bool isPath = false;               // its value is a path (made absolute for the service)
};

struct ServiceOptions {
  std::string name{kDefaultServiceName};
  // The serving options of `service install`, in their order, for the service's command line.
  std::vector<GivenOption> servingOptions;
};

}  // namespace host
