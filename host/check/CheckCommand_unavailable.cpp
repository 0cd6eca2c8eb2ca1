// Builds without OpenSSL (the Windows build) have no `wxhost check`.
#include <iostream>

#include "host/check/CheckCommand.h"

namespace host {

int RunCheckCommand(const CheckOptions&) {
  std::cerr << "wxhost check: not part of this build (it needs OpenSSL); run it from a Linux "
               "build of wxhost\n";
  return 1;
}

}  // namespace host
