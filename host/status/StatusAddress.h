// Where the status endpoint listens (`--status`).
#pragma once

#include <cstdint>
#include <string>

namespace host {

// Where the status endpoint listens: a loopback address and port, or a Unix-domain socket.
struct StatusAddress {
  std::string address;  // "127.0.0.1", "::1"
  std::uint16_t port = 0;  // 0: a free port chosen by the system
  std::string unixSocket;  // instead of the address, when not empty
};

}  // namespace host
