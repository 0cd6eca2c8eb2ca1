// `wxhost check URL`: the platform's check of an interface address, made from this machine, with
// a line for each thing that would make it fail.
#pragma once

#include <ostream>
#include <string>

#include "host/check/CheckOptions.h"
#include "host/check/TokenSource.h"

namespace host {

struct CheckPlan {
  CheckOptions options;
  TokenOrigin tokenOrigin;
  std::string userAgent;
};

// Writes the report to `out`; 0 when the platform's check would pass, 1 when not.
int RunCheck(const CheckPlan& plan, std::ostream& out);

}  // namespace host
