#include "host/CheckCommand.h"

#include <iostream>

#include "host/SignCommand.h"
#include "host/check/CheckRun.h"

namespace host {

int RunCheckCommand(const CheckOptions& options) {
  CheckPlan plan;
  plan.options = options;
  // The token the server uses: its module's settings file, found as the server finds it.
  plan.tokenOrigin.tokenFile = options.tokenFile;
  plan.tokenOrigin.settingsFile =
      std::filesystem::absolute(ModulePathOrDefault(options.module)).parent_path() / kSettingsFileName;
  plan.userAgent = "wxhost-check/" WXHOST_VERSION;
  return RunCheck(plan, std::cout);
}

}  // namespace host
