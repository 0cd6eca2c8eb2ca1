/*
 * Sets up the application's server controller and tells the platform how to create it. Config
 * registers the wxapi.php handler. NewSession gives each session a TIWUserSession as its data.
 * BrowserCheck lets unrecognised clients through by treating them as Internet Explorer 8.0.
 * PublishMethods puts each handler into the base class's tables under its own name. Initialization
 * hands the platform a factory for this class.
 */
#include "app/ServerController.h"

#include "app/UserSessionUnit.h"
#include "platform/Handlers.h"
#include "wx/uWxApi.h"

extern const char kIWServerControllerDescription[];

namespace app {

void TIWServerController::IWServerControllerBaseConfig(platform::TIWServerControllerBase& /*Sender*/) {
  // Ownership of the new TWxApi moves into the registry. The raw pointer returned is only used to
  // set the handler's two flags.
  platform::TContentBase* handler =
      platform::THandlers::Add("", "wxapi.php", std::make_unique<wx::TWxApi>());
  // A request to wxapi.php may start a session but does not need one that is already open.
  handler->CanStartSession = true;
  handler->RequiresSessionStart = false;
}

void TIWServerController::IWServerControllerBaseNewSession(platform::TIWApplication& ASession) {
  ASession.FData = std::make_unique<TIWUserSession>(nullptr, ASession);
}

void TIWServerController::IWServerControllerBaseBrowserCheck(
    platform::TIWApplication& /*aSession*/, std::unique_ptr<platform::TBrowser>& rBrowser) {
  // Only an unrecognised client (TOther) is replaced. Assigning a new object to rBrowser destroys
  // the old one.
  if (dynamic_cast<platform::TOther*>(rBrowser.get()))
    rBrowser = std::make_unique<platform::TInternetExplorer>(8.0f);
}

void TIWServerController::PublishMethods(TPublishedMethods& methods) {
  // Each lambda captures this, so the tables must not outlive this controller.
  methods.config["IWServerControllerBaseConfig"] = [this](platform::TIWServerControllerBase& s) {
    IWServerControllerBaseConfig(s);
  };
  methods.newSession["IWServerControllerBaseNewSession"] = [this](platform::TIWApplication& s) {
    IWServerControllerBaseNewSession(s);
  };
  methods.browserCheck["IWServerControllerBaseBrowserCheck"] =
      [this](platform::TIWApplication& s, std::unique_ptr<platform::TBrowser>& b) {
        IWServerControllerBaseBrowserCheck(s, b);
      };
}

namespace ServerControllerUnit {

void Initialization() {
  // The factory builds a fresh TIWServerController on each call and is paired with the stored
  // description.
  platform::TIWServerControllerBase::SetServerControllerClass(
      {[] { return std::unique_ptr<platform::TIWServerControllerBase>(new TIWServerController); },
       kIWServerControllerDescription});
}

}  // namespace ServerControllerUnit

}  // namespace app
