// The names a wxhost service may have. A name is the service's key in the service manager, its
// account (NT SERVICE\NAME), its event source and a registry key, so only a plain, short set of
// characters is taken: letters and digits of ASCII, '-', '_' and '.', at most
// kMaxServiceNameLength of them.
#pragma once

#include <string_view>

namespace host {

bool IsServiceName(std::string_view name);

}  // namespace host
