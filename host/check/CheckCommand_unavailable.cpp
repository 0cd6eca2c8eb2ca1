// The fuzz build has no `wxhost check`: it builds only what reads answers and URLs.
#include <iostream>

#include "host/check/CheckCommand.h"

namespace host {

int RunCheckCommand(const CheckOptions&) {
  std::cerr << "wxhost check: not part of this build; run it from a release build of wxhost\n";
  return 1;
}

}  // namespace host
