// `wxhost check URL`: the platform's check of an interface address, made from this machine, with
// a line for each thing that would make it fail.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include "host/check/CheckOptions.h"
#include "host/check/CheckSigner.h"

namespace host {

struct CheckPlan {
  CheckOptions options;
  TokenOrigin tokenOrigin;
  // The platform's request is sent as `userAgent`; the requests meant to be refused (unsigned,
  // wrongly signed) as `probeUserAgent`, by which the module logs their refusal as a probe's.
  std::string userAgent;
  std::string probeUserAgent;
  // With --message: the settings file that the message is signed and sealed with.
  std::filesystem::path messageSettings;
};

// Writes the report to `out`; 0 when the platform's check would pass, 1 when not.
int RunCheck(const CheckPlan& plan, std::ostream& out);

}  // namespace host
