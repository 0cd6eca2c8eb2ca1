// A listening socket, TCP or Unix-domain, and its accept loop: what the server's public listener
// and the status endpoint share. Each accepted connection goes to the caller's handler, on the
// loop the caller chose for it; a failed accept (most often out of file descriptors) is logged and
// tried again after kAcceptRetryDelay instead of spinning on the error.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/net/LoopTypes.h"
#include "host/net/Peer.h"
#ifndef _WIN32
#include "host/net/UnixSocketFile.h"
#endif

namespace host {

struct ListenSettings {
  int backlog = boost::asio::socket_base::max_listen_connections;
  // TCP: the system hands a connection over only once its first bytes have arrived, or after
  // this long (where the system can; zero: at once).
  std::chrono::seconds deferAcceptUpTo{0};
  // Names the listener in the log, e.g. "the status endpoint".
  std::string name;
};

class StreamListener : public std::enable_shared_from_this<StreamListener> {
 public:
  // The loop that is to serve the next connection; called on the listener's loop.
  using LoopChooser = std::function<boost::asio::io_context&()>;
  // Takes an accepted connection, on the listener's loop; false to accept no more.
  using Handler = std::function<bool(StreamSocket)>;

  // Binds and listens at once, the accept loop to run on `loop`; throws
  // boost::system::system_error when the address cannot be used.
  static std::shared_ptr<StreamListener> OnTcp(boost::asio::io_context& loop,
                                               const boost::asio::ip::tcp::endpoint& endpoint,
                                               ListenSettings settings);
#ifndef _WIN32
  // The same on a Unix-domain socket, whose file is removed with the listener; also throws
  // SocketFileError.
  static std::shared_ptr<StreamListener> OnUnixSocket(boost::asio::io_context& loop,
                                                      const UnixSocketSettings& socket,
                                                      ListenSettings settings);
#endif

  StreamListener(boost::asio::io_context& loop, ListenSettings settings);
  StreamEndpoint LocalEndpoint() const;
  void Start(LoopChooser chooseLoop, Handler handler);
  // Stops accepting; safe from any thread.
  void Stop();

 private:
  void Accept();
  void OnAccept(boost::system::error_code error, StreamSocket socket);

  ListenSettings settings_;
#ifndef _WIN32
  std::optional<UnixSocketFile> socketFile_;  // outlives the acceptor, which closes first
#endif
  StreamAcceptor acceptor_;
  LoopTimer retryTimer_;
  LoopChooser chooseLoop_;
  Handler handler_;
};

}  // namespace host
