// Why a wxhost service stopped, as it tells the service manager (a service-specific exit code:
// `sc query NAME` shows it as SERVICE_EXIT_CODE); the reason itself is in the Event Log.
#pragma once

#include <cstdint>

namespace host {

enum class ServiceExitCode : std::uint32_t {
  Stopped = 0,         // asked to stop, and stopped
  ModuleUnusable = 1,  // the module cannot be loaded or started
  NoToken = 2,         // the module has no verification token (app.cfg, [WX] Token)
  CannotListen = 3,    // the address or the status endpoint's address cannot be used
  LogFileUnusable = 4, // --log-file cannot be opened
  Failed = 5,          // anything else; the Event Log says what
  SettingsUnusable = 6,  // app.cfg's forwarding settings cannot be used (docs/messages.md)
};

}  // namespace host
