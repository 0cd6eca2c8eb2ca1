/*
 * Owns one listening acceptor and keeps a single async_accept outstanding on the loop it was made
 * with. The factories bind and listen at once. Start sets the loop chooser and handler, and Accept
 * hands each socket to the handler, which decides whether another accept follows. Every completion
 * captures shared_from_this, so a listener must be owned by a shared_ptr and stays alive while an
 * accept or retry wait is pending. Stop closes the acceptor on its own loop, which ends the chain.
 */
#include "host/net/StreamListener.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#ifndef _WIN32
#include <boost/asio/local/stream_protocol.hpp>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include "host/base/DiagnosticLog.h"
#include "host/base/Limits.h"
#include "host/net/SocketErrorText.h"

namespace host {

namespace asio = boost::asio;
using boost::system::error_code;

StreamListener::StreamListener(asio::io_context& loop, ListenSettings settings)
    : settings_(std::move(settings)), acceptor_(loop), retryTimer_(loop) {}

std::shared_ptr<StreamListener> StreamListener::OnTcp(asio::io_context& loop,
                                                      const asio::ip::tcp::endpoint& endpoint,
                                                      ListenSettings settings) {
  auto listener = std::make_shared<StreamListener>(loop, std::move(settings));
  StreamAcceptor& acceptor = listener->acceptor_;
  // The acceptor uses the generic stream protocol, so the TCP endpoint is wrapped to share one
  // acceptor type with Unix-domain sockets.
  const StreamEndpoint generic(endpoint);
  acceptor.open(generic.protocol());
#ifndef _WIN32
  // Lets a restarted server bind while connections of the previous one linger in TIME_WAIT. On
  // Windows the same option would let another process take over the port, so it stays off there.
  acceptor.set_option(asio::socket_base::reuse_address(true));
#endif
#ifdef TCP_DEFER_ACCEPT
  // The option is set only for a positive number of seconds; zero leaves the system's default.
  if (const int seconds = static_cast<int>(listener->settings_.deferAcceptUpTo.count()); seconds > 0)
    ::setsockopt(acceptor.native_handle(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds);
#endif
  acceptor.bind(generic);
  acceptor.listen(listener->settings_.backlog);
  return listener;
}

#ifndef _WIN32
std::shared_ptr<StreamListener> StreamListener::OnUnixSocket(asio::io_context& loop,
                                                             const UnixSocketSettings& socket,
                                                             ListenSettings settings) {
  auto listener = std::make_shared<StreamListener>(loop, std::move(settings));
  // The socket file is made before the acceptor binds, since the bind goes to its BindPath.
  UnixSocketFile& file = listener->socketFile_.emplace(socket);
  StreamAcceptor& acceptor = listener->acceptor_;
  // The endpoint is the path in the private folder, not the configured path.
  const StreamEndpoint endpoint{asio::local::stream_protocol::endpoint(file.BindPath())};
  acceptor.open(endpoint.protocol());
  // Create runs both lambdas before it returns, so capturing locals by reference holds.
  file.Create([&] { acceptor.bind(endpoint); },
              [&] { acceptor.listen(listener->settings_.backlog); });
  return listener;
}
#endif

// For a Unix-domain socket, the acceptor's own endpoint is the path in the private folder, so the
// configured path is reported instead.
StreamEndpoint StreamListener::LocalEndpoint() const {
#ifndef _WIN32
  // The socket was bound in a folder of its own and then moved to its path.
  if (socketFile_) return StreamEndpoint(asio::local::stream_protocol::endpoint(socketFile_->Path()));
#endif
  return acceptor_.local_endpoint();
}

void StreamListener::Start(LoopChooser chooseLoop, Handler handler) {
  chooseLoop_ = std::move(chooseLoop);
  handler_ = std::move(handler);
  // dispatch starts the first accept at once when already on the listener's loop, and otherwise
  // queues it there.
  asio::dispatch(acceptor_.get_executor(), [self = shared_from_this()] { self->Accept(); });
}

void StreamListener::Stop() {
  // Closing and cancelling are posted so they run on the listener's loop, never alongside
  // OnAccept.
  asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
    error_code ignored;
    self->acceptor_.close(ignored);
    self->retryTimer_.cancel();
  });
}

void StreamListener::Accept() {
  // The chooser is called once per accept, and the new socket is made on the loop it returns.
  acceptor_.async_accept(chooseLoop_(),
                         [self = shared_from_this()](error_code error, StreamSocket socket) {
                           self->OnAccept(error, std::move(socket));
                         });
}

void StreamListener::OnAccept(error_code error, StreamSocket socket) {
  // After Stop, the pending accept completes with operation_aborted. A completion that was already
  // queued finds the acceptor closed. Either way it is dropped without another accept.
  if (error == asio::error::operation_aborted || !acceptor_.is_open()) return;
  if (error) {
    LogDiagnostic("accepting a connection to " + settings_.name +
                  " failed: " + SocketErrorText(error));
    // A cancelled wait, as Stop causes, reports an error, so the lambda starts no accept.
    retryTimer_.expires_after(kAcceptRetryDelay);
    retryTimer_.async_wait([self = shared_from_this()](error_code timerError) {
      if (!timerError) self->Accept();
    });
    return;
  }
  // When the handler returns false, no accept is started again.
  if (handler_(std::move(socket))) Accept();
}

}  // namespace host
