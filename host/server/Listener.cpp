/*
 * Accepts connections and admits each one through the shared connection registry, which decides
 * whether it starts or is refused. Start hands the stream listener two callbacks: one picks the
 * loop for the next connection and one admits it. Refusals are counted and warned about at a
 * limited rate, with a separate last-warning time for each kind.
 */
#include "host/server/Listener.h"

#include "host/base/DiagnosticLog.h"
#include "host/base/Limits.h"
#include "host/net/ClientKey.h"
#include "host/server/HttpConnection.h"
#include "host/status/Metrics.h"

namespace host {

namespace asio = boost::asio;

namespace {

ListenSettings PublicListenSettings() { return {.name = "the server"}; }

}  // namespace

Listener::Listener(ServerThreads& threads, const asio::ip::tcp::endpoint& endpoint,
                   const ServerContext& context)
    : threads_(threads),
      context_(context),
      socket_(StreamListener::OnTcp(threads.First(), endpoint, PublicListenSettings())) {}

#ifndef _WIN32
Listener::Listener(ServerThreads& threads, const UnixSocketSettings& socket,
                   const ServerContext& context)
    : threads_(threads),
      context_(context),
      socket_(StreamListener::OnUnixSocket(threads.First(), socket, PublicListenSettings())) {}
#endif

void Listener::Start() {
  socket_->Start([this]() -> asio::io_context& { return threads_.ForNextConnection(); },
                 [weak = weak_from_this()](StreamSocket socket) {
                   const auto self = weak.lock();
                   return self && self->Admit(std::move(socket));
                 });
}

void Listener::WarnRefused(std::chrono::steady_clock::time_point& last,
                           const std::string& message) {
  const auto now = std::chrono::steady_clock::now();
  // Within the interval since the last warning, the refusal is only counted; the time is updated
  // only when a warning is written.
  if (now - last < kRefusalWarningInterval) return;
  last = now;
  LogDiagnostic(message);
}

bool Listener::Admit(StreamSocket socket) {
  boost::system::error_code ignored;
  // Fails, harmlessly, on a Unix-domain socket.
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  // Writes are tried at once and only wait when the socket cannot take the bytes.
  socket.non_blocking(true, ignored);
  // The peer is read before the socket is moved into the connection.
  Peer peer = PeerOf(socket);
  // The connection exists before the verdict, so both admitted and refused ones go through its own
  // Start or Refuse.
  auto connection = std::make_shared<HttpConnection>(std::move(socket), std::move(peer), context_);
  switch (
      context_.registry->Admit(connection, connection->RemotePeer(), connection->PeerTrusted())) {
    case ConnectionRegistry::Admission::Admitted:
      CountConnectionAccepted();
      connection->Start();
      return true;
    case ConnectionRegistry::Admission::Full:
      CountConnectionRefused(ConnectionRefusal::ConnectionCap);
      connection->Refuse();
      WarnRefused(lastFullWarning_, "connection limit of " +
                                        std::to_string(context_.limits.maxConnections) +
                                        " reached; new connections are closed");
      // Refusals return true so the accept loop keeps running; only Stopping returns false.
      return true;
    case ConnectionRegistry::Admission::ClientFull:
      CountConnectionRefused(ConnectionRefusal::ClientCap);
      connection->Refuse();
      WarnRefused(lastClientFullWarning_,
                  "connection limit of " + std::to_string(context_.limits.maxConnectionsPerClient) +
                      " per client reached by " + ClientKey(connection->RemotePeer()) +
                      "; its new connections are closed");
      return true;
    case ConnectionRegistry::Admission::Stopping:
      connection->Refuse();
      return false;
  }
  return true;
}

}  // namespace host
