// The names a wxhost service may have. A name is the service's key in the service manager, its
// account (NT SERVICE\NAME), its event source and a registry key, so only a plain, short set of
// characters is taken: letters and digits of ASCII, '-', '_' and '.', at most
// kMaxServiceNameLength of them.
#pragma once

#include <string_view>

namespace host {

bool IsServiceName(std::string_view name);

// Whether two names are one service's: the service manager takes a name without regard to its
// letter case. (Only ASCII letters are folded: names that differ otherwise are told apart, so no
// two services are ever taken for one.)
bool IsSameServiceName(std::string_view a, std::string_view b);

}  // namespace host
