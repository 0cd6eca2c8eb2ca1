// The server's public listener: accepts connections on a TCP port or a Unix-domain socket and
// hands each to its own session on the loop whose turn it is, within the connection caps.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "host/net/StreamListener.h"
#include "host/server/ServerContext.h"
#include "host/server/ServerThreads.h"

namespace host {

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // Binds and listens at once; throws boost::system::system_error when the address cannot be used.
  Listener(ServerThreads& threads, const boost::asio::ip::tcp::endpoint& endpoint,
           const ServerContext& context);
#ifndef _WIN32
  // The same on a Unix-domain socket, whose file is removed with the listener; also throws
  // SocketFileError.
  Listener(ServerThreads& threads, const UnixSocketSettings& socket, const ServerContext& context);
#endif

  StreamEndpoint LocalEndpoint() const { return socket_->LocalEndpoint(); }
  void Start();
  // Stops accepting; safe from any thread.
  void Stop() { socket_->Stop(); }

 private:
  // False once the server stops.
  bool Admit(StreamSocket socket);
  // At most one warning per ten seconds for each kind of refusal.
  void WarnRefused(std::chrono::steady_clock::time_point& last, const std::string& message);

  // The accept loop runs on the first thread's loop; each connection goes to the loop whose turn
  // it is.
  ServerThreads& threads_;
  const ServerContext& context_;
  std::shared_ptr<StreamListener> socket_;
  std::chrono::steady_clock::time_point lastFullWarning_{};
  std::chrono::steady_clock::time_point lastClientFullWarning_{};
};

}  // namespace host
