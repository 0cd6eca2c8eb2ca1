// Accepts connections on a TCP port or a Unix-domain socket and hands each to its own session,
// within the connection caps.
#pragma once

#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "host/net/Peer.h"
#include "host/server/ServerContext.h"
#include "host/server/ServerThreads.h"
#ifndef _WIN32
#include "host/net/UnixSocketFile.h"
#endif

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

  StreamEndpoint LocalEndpoint() const;
  void Start();
  // Stops accepting; safe from any thread.
  void Stop();

 private:
  using Acceptor = StreamAcceptor;

  Listener(ServerThreads& threads, const ServerContext& context);
  void Accept();
  void OnAccept(boost::system::error_code error, StreamSocket socket);
  // At most one warning per ten seconds for each kind of refusal.
  void WarnRefused(std::chrono::steady_clock::time_point& last, const std::string& message);

  // The acceptor and its timer run on the first thread's loop; each connection goes to the loop
  // whose turn it is.
  ServerThreads& threads_;
#ifndef _WIN32
  std::optional<UnixSocketFile> socketFile_;  // outlives the acceptor, which closes first
#endif
  Acceptor acceptor_;
  LoopTimer retryTimer_;
  const ServerContext& context_;
  std::chrono::steady_clock::time_point lastFullWarning_{};
  std::chrono::steady_clock::time_point lastClientFullWarning_{};
};

}  // namespace host
