// One client connection: reads requests one after another, answers each in order, and enforces
// the size limits and deadlines. Requests that a client sends without waiting (pipelining) are
// answered together: every complete request in the read buffer is served, and their responses go
// out in one write. Between requests a connection holds no buffer: it reads the first bytes of
// the next request into a few bytes of its own and takes a read buffer only when they come, so
// that idle kept-alive connections cost their socket and this object alone.
#pragma once

#include <array>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "host/forward/MessageGate.h"
#include "host/http/HttpTypes.h"
#include "host/http/RequestParser.h"
#include "host/net/LoopTypes.h"
#include "host/net/Peer.h"
#include "host/server/ConnectionDeadline.h"
#include "host/server/ConnectionRegistry.h"
#include "host/server/ServerContext.h"

namespace host {

// `Stream` is the connection's byte stream, bound to one loop: the server's StreamSocket, or a
// stream of the tests that plays the client without a socket. It offers what a socket of Asio
// does: get_executor(); async_read_some, async_write_some and async_wait(wait_read); read_some
// and write_some that answer would_block rather than wait; shutdown, cancel, close, is_open.
template <class Stream>
class BasicHttpConnection : public Connection,
                            public std::enable_shared_from_this<BasicHttpConnection<Stream>> {
 public:
  // Every handler of the connection runs on the stream's executor, whose loop one thread runs. The
  // stream is ready to use: writes must not block (the listener sets the socket so).
  BasicHttpConnection(Stream stream, Peer peer, const ServerContext& context);
  ~BasicHttpConnection() override;

  // Who is at the other end, counted against the cap per client.
  const Peer& RemotePeer() const { return peer_; }
  // The peer is a trusted proxy: its connections carry many clients.
  bool PeerTrusted() const { return peerTrusted_; }

  void Start();
  // Closes the connection at once, without a word (the connection cap, a server stopping).
  void Refuse();
  void RequestStop() override;

 private:
  using error_code = boost::system::error_code;
  enum class Phase {
    WaitingForRequest,
    ReadingHeader,
    ReadingBody,
    AwaitingMessageAnswer,
    Writing,
    Closed
  };

  // A message taken by the gate (forwarding on) until its answer comes: what the answer needs of
  // the request, which is gone by then.
  struct PendingMessage {
    unsigned version = 11;
    bool keepAlive = true;  // as the client asked
    std::string client;
    std::string requestLine;  // for the access log
    std::chrono::steady_clock::time_point completed;
  };

  // Serves what has arrived, writes the answers, and reads on when more is needed.
  void Continue();
  // Parses the read buffer and serves each complete request in it, until the buffer ends in the
  // middle of a request, enough answers are gathered, or the connection is to close after them.
  // False when the connection has been closed.
  bool ServeBuffered();
  void StartRequest();
  bool Serve();
  // Hands a message POST to the gate: true when it took the message, whose answer comes later
  // (OnMessageAnswer); false when the module is to answer it.
  bool TakeMessage(const ParsedRequest& request, const ClientOrigin& client,
                   std::chrono::steady_clock::time_point completed);
  void OnMessageAnswer(forward::MessageAnswer answer);
  // Ends the request under way, if any; the memory of a large body goes back to the system.
  void DropRequest();
  void AnswerAndClose(http::status status);
  // Answers a failed read: a limit, a malformed request or a body that does not fit the budget
  // gets its status, a timeout 408; a connection that is gone or ended between requests is
  // closed without a word.
  void OnReadFailure(error_code error);
  // OnReadFailure, then sends what it answered.
  void FailRead(error_code error);
  // Waits for the next request, or for more of the one under way.
  void Read();
  // The wait for the next request: the buffers go back, and the first bytes of the next request
  // are read into firstBytes_; a read buffer is taken again only once they have come.
  void AwaitRequest();
  void OnFirstBytes(error_code error, std::size_t bytes);
  void StartRead();
  void OnRead(error_code error, std::size_t bytes);
  // Writes the gathered answers; true when all of them went out at once.
  bool WriteNow();
  void OnWritten(error_code error);
  void Linger();
  void Close();
  ClientOrigin OriginOf(const HeaderFields& headers) const;
  // The request line as the access log shows it: with forwarding on, a message's openid cut.
  std::string RequestLineForLog(const HttpRequest& request) const;
  void Log(std::string_view client, std::string_view requestLine, const ResponseSummary& summary);

  // One deadline per connection, for whatever it waits for now; deadline_ decides when the
  // timer waits and when the deadline has passed (ConnectionDeadline.h).
  void SetDeadline(std::chrono::milliseconds timeout);
  void StartTimer(ConnectionDeadline::Clock::time_point expiry);
  void OnTimer(error_code error);

  Stream stream_;
  LoopTimer timer_;
  const ServerContext& context_;
  const Peer peer_;
  const bool peerTrusted_;
  boost::beast::flat_buffer buffer_;
  // Where a connection between requests reads the next one's first bytes: inside the connection,
  // so that a waiting connection holds no buffer.
  std::array<char, kFirstReadBytes> firstBytes_;
  // A request is under way; an idle connection holds no parser.
  std::unique_ptr<RequestParser> parser_;
  std::string output_;       // answers gathered and not yet written
  std::size_t written_ = 0;  // bytes of output_ already written
  // output_'s memory, counted while the client has not taken it all.
  ByteBudget::Reservation waitingAnswer_;
  std::size_t lingeredBytes_ = 0;
  bool lingering_ = false;
  Phase phase_ = Phase::WaitingForRequest;
  bool firstRequest_ = true;
  bool closeAfterWrite_ = false;
  bool stopping_ = false;
  // A message is with the gate: nothing more is read or written until its answer is made.
  std::unique_ptr<PendingMessage> pendingMessage_;
  ConnectionDeadline deadline_;
};

using HttpConnection = BasicHttpConnection<StreamSocket>;
extern template class BasicHttpConnection<StreamSocket>;

}  // namespace host
