#include "host/Listener.h"

#include <boost/asio/post.hpp>

#include "host/DiagnosticLog.h"
#include "host/HttpSession.h"

namespace host {

namespace asio = boost::asio;
using boost::system::error_code;

Listener::Listener(asio::io_context& io, const asio::ip::tcp::endpoint& endpoint,
                   const ServerContext& context)
    : io_(io),
      strand_(asio::make_strand(io)),
      acceptor_(strand_),
      retryTimer_(strand_),
      context_(context) {
  acceptor_.open(endpoint.protocol());
#ifndef _WIN32
  // Lets a restarted server bind while connections of the previous one linger in TIME_WAIT. On
  // Windows the same option would let another process take over the port, so it stays off there.
  acceptor_.set_option(asio::socket_base::reuse_address(true));
#endif
  acceptor_.bind(endpoint);
  acceptor_.listen(asio::socket_base::max_listen_connections);
}

void Listener::Start() {
  asio::dispatch(strand_, [self = shared_from_this()] { self->Accept(); });
}

void Listener::Stop() {
  asio::post(strand_, [self = shared_from_this()] {
    error_code ignored;
    self->acceptor_.close(ignored);
    self->retryTimer_.cancel();
  });
}

void Listener::Accept() {
  auto onAccept = [self = shared_from_this()](error_code error, asio::ip::tcp::socket socket) {
    self->OnAccept(error, std::move(socket));
  };
  // With several threads each connection gets a strand of its own, so that its handlers never
  // run at the same time; with one thread they cannot, and a strand would only cost.
  if (context_.singleThread)
    acceptor_.async_accept(io_.get_executor(), std::move(onAccept));
  else
    acceptor_.async_accept(asio::make_strand(io_), std::move(onAccept));
}

void Listener::OnAccept(error_code error, asio::ip::tcp::socket socket) {
  if (error == asio::error::operation_aborted || !acceptor_.is_open()) return;
  if (error) {
    // Most often out of file descriptors: wait a little instead of spinning on the error.
    LogDiagnostic("accepting a connection failed: " + error.message());
    retryTimer_.expires_after(std::chrono::milliseconds(100));
    retryTimer_.async_wait([self = shared_from_this()](error_code timerError) {
      if (!timerError) self->Accept();
    });
    return;
  }
  auto session = std::make_shared<HttpSession>(std::move(socket), context_);
  switch (context_.registry->Admit(session)) {
    case ConnectionRegistry::Admission::Admitted:
      session->Start();
      break;
    case ConnectionRegistry::Admission::Full: {
      session->Refuse();
      const auto now = std::chrono::steady_clock::now();
      if (now - lastFullWarning_ >= std::chrono::seconds(10)) {
        lastFullWarning_ = now;
        LogDiagnostic("connection limit of " + std::to_string(context_.limits.maxConnections) +
                      " reached; new connections are closed");
      }
      break;
    }
    case ConnectionRegistry::Admission::Stopping:
      session->Refuse();
      return;
  }
  Accept();
}

}  // namespace host
