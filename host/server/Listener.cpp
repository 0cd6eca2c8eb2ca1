#include "host/server/Listener.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#ifndef _WIN32
#include <boost/asio/local/stream_protocol.hpp>
#endif

#include "host/base/DiagnosticLog.h"
#include "host/base/Limits.h"
#include "host/net/ClientKey.h"
#include "host/server/HttpSession.h"
#include "host/status/Metrics.h"

namespace host {

namespace asio = boost::asio;
using boost::system::error_code;

Listener::Listener(ServerThreads& threads, const ServerContext& context)
    : threads_(threads),
      acceptor_(threads.First()),
      retryTimer_(threads.First()),
      context_(context) {}

Listener::Listener(ServerThreads& threads, const asio::ip::tcp::endpoint& endpoint,
                   const ServerContext& context)
    : Listener(threads, context) {
  const StreamEndpoint generic(endpoint);
  acceptor_.open(generic.protocol());
#ifndef _WIN32
  // Lets a restarted server bind while connections of the previous one linger in TIME_WAIT. On
  // Windows the same option would let another process take over the port, so it stays off there.
  acceptor_.set_option(asio::socket_base::reuse_address(true));
#endif
  acceptor_.bind(generic);
  acceptor_.listen(asio::socket_base::max_listen_connections);
}

#ifndef _WIN32
Listener::Listener(ServerThreads& threads, const UnixSocketSettings& socket,
                   const ServerContext& context)
    : Listener(threads, context) {
  socketFile_.emplace(socket);
  const StreamEndpoint endpoint{asio::local::stream_protocol::endpoint(socketFile_->BindPath())};
  acceptor_.open(endpoint.protocol());
  socketFile_->Create([&] { acceptor_.bind(endpoint); },
                      [&] { acceptor_.listen(asio::socket_base::max_listen_connections); });
}
#endif

StreamEndpoint Listener::LocalEndpoint() const {
#ifndef _WIN32
  // The socket was bound in a folder of its own and then moved to its path.
  if (socketFile_) return StreamEndpoint(asio::local::stream_protocol::endpoint(socketFile_->Path()));
#endif
  return acceptor_.local_endpoint();
}

void Listener::Start() {
  asio::dispatch(acceptor_.get_executor(), [self = shared_from_this()] { self->Accept(); });
}

void Listener::Stop() {
  asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
    error_code ignored;
    self->acceptor_.close(ignored);
    self->retryTimer_.cancel();
  });
}

void Listener::Accept() {
  auto onAccept = [self = shared_from_this()](error_code error, StreamSocket socket) {
    self->OnAccept(error, std::move(socket));
  };
  acceptor_.async_accept(threads_.ForNextConnection(), std::move(onAccept));
}

void Listener::WarnRefused(std::chrono::steady_clock::time_point& last,
                           const std::string& message) {
  const auto now = std::chrono::steady_clock::now();
  if (now - last < kRefusalWarningInterval) return;
  last = now;
  LogDiagnostic(message);
}

void Listener::OnAccept(error_code error, StreamSocket socket) {
  if (error == asio::error::operation_aborted || !acceptor_.is_open()) return;
  if (error) {
    // Most often out of file descriptors: wait a little instead of spinning on the error.
    LogDiagnostic("accepting a connection failed: " + error.message());
    retryTimer_.expires_after(kAcceptRetryDelay);
    retryTimer_.async_wait([self = shared_from_this()](error_code timerError) {
      if (!timerError) self->Accept();
    });
    return;
  }
  auto session = std::make_shared<HttpSession>(std::move(socket), context_);
  switch (context_.registry->Admit(session, session->RemotePeer(), session->PeerTrusted())) {
    case ConnectionRegistry::Admission::Admitted:
      CountConnectionAccepted();
      session->Start();
      break;
    case ConnectionRegistry::Admission::Full:
      CountConnectionRefused(ConnectionRefusal::ConnectionCap);
      session->Refuse();
      WarnRefused(lastFullWarning_, "connection limit of " +
                                        std::to_string(context_.limits.maxConnections) +
                                        " reached; new connections are closed");
      break;
    case ConnectionRegistry::Admission::ClientFull:
      CountConnectionRefused(ConnectionRefusal::ClientCap);
      session->Refuse();
      WarnRefused(lastClientFullWarning_,
                  "connection limit of " + std::to_string(context_.limits.maxConnectionsPerClient) +
                      " per client reached by " + ClientKey(session->RemotePeer()) +
                      "; its new connections are closed");
      break;
    case ConnectionRegistry::Admission::Stopping:
      session->Refuse();
      return;
  }
  Accept();
}

}  // namespace host
