// What `wxhost` serves and how: the settings of the server that the command line fills.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "host/base/Limits.h"
#include "host/http/TrustedProxies.h"
#include "host/status/StatusAddress.h"

namespace host {

struct ServeOptions {
  std::optional<std::filesystem::path> module;  // none: the module beside the executable
  std::string bindAddress{kDefaultBindAddress};
  std::uint16_t port = kDefaultPort;  // 0: a free port chosen by the system
  // Listens on bindAddress:port; off when only a Unix-domain socket is asked for.
  bool listenTcp = true;
  // A Unix-domain socket to listen on (none when empty), the mode and group of its file.
  std::string unixSocket;
  unsigned socketMode = kDefaultSocketMode;
  std::string socketGroup;
  unsigned threads = 1;
  bool accessLog = false;
  // Peers whose X-Forwarded-For, X-Real-IP and X-Forwarded-Proto are believed (default: none).
  TrustedProxies trustedProxies;
  // The status endpoint, off when none.
  std::optional<StatusAddress> status;
  // The diagnostics (wxhost's and the module's) also go to this file, none when empty; it is
  // rotated before it would grow past logFileMaxBytes (host/base/RotatingLogFile.h).
  std::optional<std::filesystem::path> logFile;
  std::uint64_t logFileMaxBytes = kDefaultLogFileMaxBytes;
  ServerLimits limits;
  // The platform's wait for an answer to a message (docs/messages.md); shorter only in tests.
  std::chrono::milliseconds platformWait = kPlatformAnswerWait;
};

}  // namespace host
