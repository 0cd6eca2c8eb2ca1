#include "host/check/CheckCommand.h"

#include <iostream>
#include <memory>

#include "host/check/SignCommand.h"
#include "host/bridge/WebModule.h"
#include "host/check/CheckRun.h"
#include "host/message/SettingsFile.h"

namespace host {
namespace {

// The module that the server would load, asked to sign in the platform's byte order with its own
// token: its settings file is read by the module's reader alone, and the token stays inside it.
CheckSigner ModuleSigner(const std::filesystem::path& path) {
  std::shared_ptr<WebModule> module;
  try {
    module = WebModule::Load(path);
  } catch (const std::exception& error) {
    throw TokenUnavailable(std::string("the module cannot be loaded to sign: ") + error.what());
  }
  const auto sign = [module, path](const std::string& timestamp, const std::string& nonce) {
    const WebModule::Signing signing =
        module->SignVerification(wxpacket::kSignAsThePlatformSigns, timestamp, nonce);
    if (signing.outcome == WebModule::Signing::Outcome::NoToken)
      throw TokenUnavailable(path.string() +
                             " has no verification token configured (its log "
                             "line above says where it looks)");
    if (signing.outcome != WebModule::Signing::Outcome::Signed)
      throw TokenUnavailable(path.string() + " cannot sign: it does not offer " +
                             wxpacket::kSignVerificationSymbol);
    return signing.signature;
  };
  // One signature up front tells a module without a token, or one that cannot sign, at once.
  sign("0", "0");
  return {"the module " + path.string(), std::nullopt, sign, module->TokenFault()};
}

}  // namespace

int RunCheckCommand(const CheckOptions& options) {
  CheckPlan plan;
  plan.options = options;
  // The token the server uses: a token file, else its module as the server finds it.
  plan.tokenOrigin.tokenFile = options.tokenFile;
  const std::filesystem::path module = ModulePathOrDefault(options.module);
  plan.tokenOrigin.module = [module] { return ModuleSigner(module); };
  plan.messageSettings = options.settings ? *options.settings : message::SettingsFileBeside(module);
  plan.userAgent = "wxhost-check/" WXHOST_VERSION;
  plan.probeUserAgent = "wxhost-check-probe/" WXHOST_VERSION;
  return RunCheck(plan, std::cout);
}

}  // namespace host
