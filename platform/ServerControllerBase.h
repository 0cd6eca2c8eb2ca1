// The server controller: the application's settings for the platform's server side and its
// events. The platform creates one, from the class that the application registers, when the
// host initializes the application.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Application.h"
#include "platform/Browsers.h"
#include "platform/StoredDescription.h"

namespace platform {

struct TIWSSLOptions {
  std::string NonSSLRequest = "nsAccept";
  int Port = 0;
  std::vector<std::string> SSLVersions;
};

class TIWServerControllerBase {
 public:
  using TConfigEvent = std::function<void(TIWServerControllerBase& Sender)>;
  using TNewSessionEvent = std::function<void(TIWApplication& ASession)>;
  using TBrowserCheckEvent =
      std::function<void(TIWApplication& aSession, std::unique_ptr<TBrowser>& rBrowser)>;

  // What the platform needs to create the application's controller.
  struct TServerControllerClass {
    std::function<std::unique_ptr<TIWServerControllerBase>()> create;
    std::string_view storedDescription;
  };
  static void SetServerControllerClass(TServerControllerClass controllerClass);
  static const TServerControllerClass* ServerControllerClass();

  virtual ~TIWServerControllerBase() = default;
  TIWServerControllerBase(const TIWServerControllerBase&) = delete;
  TIWServerControllerBase& operator=(const TIWServerControllerBase&) = delete;

  // Stored settings, with the platform's defaults.
  std::string AppName;
  std::string Description;
  std::string DisplayName;
  std::string Version;
  int Port = 8888;
  int SessionTimeout = 10;  // minutes
  // Stored sessions of one client address (an IPv6 client: of its /64) at the most; a client
  // beyond it gives way with a session of its own (TSessionStore).
  int MaxSessionsPerClient = 64;
  bool ShowLoadingAnimation = true;
  int RedirectMsgDelay = 5;
  int ServerResizeTimeout = 0;
  bool AllowMultipleSessionsPerUser = false;
  TIWSSLOptions SSLOptions;

  TConfigEvent OnConfig;
  TNewSessionEvent OnNewSession;
  TBrowserCheckEvent OnBrowserCheck;

  // Applies a stored description: settings, and events bound to published methods by name.
  void ReadStoredDescription(std::string_view text);

 protected:
  TIWServerControllerBase() = default;

  // The methods that a stored description may bind to events, by name.
  struct TPublishedMethods {
    std::map<std::string, TConfigEvent, std::less<>> config;
    std::map<std::string, TNewSessionEvent, std::less<>> newSession;
    std::map<std::string, TBrowserCheckEvent, std::less<>> browserCheck;
  };
  virtual void PublishMethods(TPublishedMethods& methods) = 0;
};

}  // namespace platform
