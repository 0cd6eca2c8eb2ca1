// The application's server controller: its stored settings (ServerController.dfm) and the
// handlers of its three events.
#pragma once

#include <memory>

#include "platform/ServerControllerBase.h"

namespace app {

class TIWServerController : public platform::TIWServerControllerBase {
 public:
  // Registers the verification handler under "wxapi.php".
  void IWServerControllerBaseConfig(platform::TIWServerControllerBase& Sender);
  // Gives every new session its data object.
  void IWServerControllerBaseNewSession(platform::TIWApplication& ASession);
  // Serves clients the platform does not recognise as Internet Explorer 8.0 instead of
  // refusing them: the messaging platform's servers are such clients.
  void IWServerControllerBaseBrowserCheck(platform::TIWApplication& aSession,
                                          std::unique_ptr<platform::TBrowser>& rBrowser);

 protected:
  void PublishMethods(TPublishedMethods& methods) override;
};

namespace ServerControllerUnit {
void Initialization();
}

}  // namespace app
