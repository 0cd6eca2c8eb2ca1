// The platform's running application: the server controller, the live sessions and the
// document folder. It exists from the host's initialization call to the module's unload.
#pragma once

#include <memory>
#include <string>

#include "platform/ServerControllerBase.h"
#include "platform/SessionStore.h"
#include "platform/StaticFiles.h"

namespace platform {

class TServer {
 public:
  // Creates the controller from the registered class, applies its stored description, raises
  // the configuration event and locks the configuration. Throws when already started.
  static void Start();
  // Destroys the controller, its sessions and the handler registry's handlers.
  static void Stop();
  // The running server, or null before Start.
  static TServer* Instance();

  TIWServerControllerBase& Controller() const { return *controller_; }
  TSessionStore& Sessions() { return sessions_; }
  // The folder that document paths are resolved in: "wwwroot" beside the module.
  const std::u16string& DocumentFolder() const { return documentFolder_; }
  // The files served as they are from the document folder.
  const StaticFiles& Files() const { return files_; }

  // The session timeout and the per-client quota come from the controller's settings, the rest
  // of the session limits from `limits`.
  TServer(std::unique_ptr<TIWServerControllerBase> controller, std::u16string documentFolder,
          TSessionLimits limits = {}, StaticFileSettings staticFiles = {});

 private:
  std::unique_ptr<TIWServerControllerBase> controller_;
  TSessionStore sessions_;
  std::u16string documentFolder_;
  StaticFiles files_;
};

}  // namespace platform
