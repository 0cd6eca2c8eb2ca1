// The command line of wxhost: serving options, the sign and check commands, help and version.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "host/Error.h"
#include "host/Limits.h"
#include "host/TrustedProxies.h"
#include "host/check/CheckOptions.h"

namespace host {

// A command line that cannot be carried out; the message says what is wrong (exit code 2).
class UsageError : public Error {
 public:
  using Error::Error;
};

enum class Command { Serve, Sign, Check, Help, Version };

// Where the status endpoint listens: a loopback address and port, or a Unix-domain socket.
struct StatusAddress {
  std::string address;  // "127.0.0.1", "::1"
  std::uint16_t port = 0;  // 0: a free port chosen by the system
  std::string unixSocket;  // instead of the address, when not empty
};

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
  ServerLimits limits;
};

struct SignOptions {
  std::string url;
  std::optional<std::filesystem::path> module;
};

struct CommandLine {
  Command command = Command::Serve;
  ServeOptions serve;
  SignOptions sign;
  CheckOptions check;
};

// `arguments` excludes the program name; they are UTF-8. `defaultThreads` is the number of
// threads when --threads is not given. Throws UsageError.
CommandLine ParseCommandLine(std::span<const std::string> arguments, unsigned defaultThreads);

std::string HelpText(unsigned defaultThreads);

// A path given as a UTF-8 argument.
std::filesystem::path PathFromArgument(const std::string& argument);

}  // namespace host
