// The definitions of BasicHttpConnection, for the streams it is made with: HttpConnection.cpp makes
// the server's, the tests theirs.
#pragma once

#include <algorithm>
#include <array>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "host/base/AccessLog.h"
#include "host/base/DiagnosticLog.h"
#include "host/base/TimeFormat.h"
#include "host/bridge/ReplyConversion.h"
#include "host/bridge/RequestConversion.h"
#include "host/http/FramingError.h"
#include "host/server/FreeMemory.h"
#include "host/server/HttpConnection.h"
#include "host/status/Metrics.h"
#include "wxtext/AsciiCase.h"

namespace host {

namespace asio = boost::asio;

namespace connection_detail {

inline bool IsTrusted(const Peer& peer, const TrustedProxies* trusted) {
  if (trusted == nullptr) return false;
  return peer.local ? trusted->TrustsUnixPeers()
                    : !peer.address.is_unspecified() && trusted->Contains(peer.address);
}

inline std::string RequestLineOf(const HttpRequest& request) {
  const auto method = request.method_string();
  const auto target = request.target();
  return std::string(method.data(), method.size()) + " " +
         std::string(target.data(), target.size()) + " " + ProtocolName(request.version());
}

inline constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace connection_detail

template <class Stream>
BasicHttpConnection<Stream>::BasicHttpConnection(Stream stream, Peer peer,
                                                 const ServerContext& context)
    : stream_(std::move(stream)),
      timer_(stream_.get_executor()),
      context_(context),
      peer_(std::move(peer)),
      peerTrusted_(connection_detail::IsTrusted(peer_, context.trustedProxies)),
      // A timer wait lasts at most the shortest time-out of the phases of a request.
      deadline_(std::min({context.limits.headerTimeout, context.limits.bodyTimeout,
                          context.limits.idleTimeout, context.limits.writeTimeout})) {}

template <class Stream>
BasicHttpConnection<Stream>::~BasicHttpConnection() {
  DropRequest();
  context_.registry->Remove(this);
}

template <class Stream>
void BasicHttpConnection<Stream>::Start() {
  asio::dispatch(stream_.get_executor(), [self = this->shared_from_this()] { self->Read(); });
}

template <class Stream>
void BasicHttpConnection<Stream>::Refuse() {
  asio::dispatch(stream_.get_executor(), [self = this->shared_from_this()] { self->Close(); });
}

template <class Stream>
void BasicHttpConnection<Stream>::RequestStop() {
  asio::post(stream_.get_executor(), [self = this->shared_from_this()] {
    self->stopping_ = true;
    // Between requests there is nothing in flight: end the wait for the next one.
    if (self->phase_ == Phase::WaitingForRequest) {
      error_code ignored;
      self->stream_.cancel(ignored);
    }
  });
}

template <class Stream>
void BasicHttpConnection<Stream>::Continue() {
  for (;;) {
    if (!ServeBuffered()) return;
    // A message is with the gate: its answer continues.
    if (pendingMessage_) return;
    if (output_.empty()) return Read();
    if (!WriteNow()) return;
    if (closeAfterWrite_ || (stopping_ && !parser_)) return Linger();
  }
}

template <class Stream>
bool BasicHttpConnection<Stream>::ServeBuffered() {
  while (!closeAfterWrite_ && !pendingMessage_ && output_.size() < kMaxGatheredBytes) {
    if (!parser_) {
      if (buffer_.size() == 0 || stopping_) return true;
      StartRequest();
    }
    error_code error;
    const bool headerWasDone = parser_->IsHeaderDone();
    buffer_.consume(parser_->Put(buffer_.data(), error));
    if (error && error != http::error::need_more) {
      OnReadFailure(error);
      return stream_.is_open();
    }
    if (!headerWasDone && parser_->IsHeaderDone()) {
      firstRequest_ = false;
      if (!parser_->IsDone()) {
        phase_ = Phase::ReadingBody;
        SetDeadline(context_.limits.bodyTimeout);
        if (parser_->Get().version() >= 11 &&
            wxtext::EqualsIgnoringAsciiCase(HeaderValue(parser_->Headers(), "Expect"),
                                            "100-continue"))
          output_ += connection_detail::kContinue;
      }
    }
    // Not done: the parser has taken what there is and waits for the rest.
    if (!parser_->IsDone()) return true;
    // Answers that clients have not taken fill the memory they may: this one is not made.
    if (context_.waitingAnswerBudget != nullptr && context_.waitingAnswerBudget->Spent()) {
      AnswerAndClose(http::status::service_unavailable);
      return stream_.is_open();
    }
    if (!Serve()) return false;
  }
  return true;
}

template <class Stream>
void BasicHttpConnection<Stream>::StartRequest() {
  parser_ = std::make_unique<RequestParser>(context_.limits, context_.bodyBudget);
  phase_ = Phase::ReadingHeader;
  // The header deadline runs from the request's first byte.
  SetDeadline(context_.limits.headerTimeout);
}

template <class Stream>
ClientOrigin BasicHttpConnection<Stream>::OriginOf(const HeaderFields& headers) const {
  if (!peerTrusted_) return {peer_.text, false};
  return ResolveClientOrigin(true, peer_.text, headers, *context_.trustedProxies);
}

template <class Stream>
std::string BasicHttpConnection<Stream>::RequestLineForLog(const HttpRequest& request) const {
  if (context_.messages == nullptr || !forward::MessageGate::Takes(request))
    return connection_detail::RequestLineOf(request);
  const auto method = request.method_string();
  const auto target = request.target();
  return std::string(method.data(), method.size()) + " " +
         forward::MessageGate::TargetForLog(std::string_view(target.data(), target.size())) + " " +
         ProtocolName(request.version());
}

template <class Stream>
bool BasicHttpConnection<Stream>::Serve() {
  try {
    const auto completed = RequestComplete();
    bool largeBody = false;
    {
      // The body's share of the budget is held until the answer is made.
      const ByteBudget::Reservation body = parser_->TakeBodyReservation();
      const ParsedRequest request = parser_->TakeRequest();
      parser_.reset();
      phase_ = Phase::WaitingForRequest;
      largeBody = request.message.body().capacity() >= kKeptBufferBytes;
      const ClientOrigin client = OriginOf(request.headers);
      if (context_.messages != nullptr && forward::MessageGate::Takes(request.message) &&
          TakeMessage(request, client, completed))
        return true;
      const auto reply = context_.handler->Execute(request, client);
      // The server may have been asked to stop while the module worked: say that this connection
      // ends with this answer.
      const bool keepAlive = request.keepAlive && !stopping_ && !context_.registry->Stopping();
      const ResponseSummary summary =
          context_.handler->Respond(request, reply, FramingOf(request.message, keepAlive), output_);
      CountServed(summary.status, completed);
      if (!summary.keepAlive) closeAfterWrite_ = true;
      if (context_.accessLog)
        Log(client.address, RequestLineForLog(request.message), summary);
    }
    if (largeBody) AskToReleaseFreeMemory();
    return true;
  } catch (const std::exception& error) {
    // Only a failure of the host itself gets here (memory exhausted, ...); the handler turns
    // everything about the request into a response of its own.
    LogDiagnostic(std::string("serving a request failed: ") + error.what());
    Close();
    return false;
  }
}

template <class Stream>
bool BasicHttpConnection<Stream>::TakeMessage(const ParsedRequest& request,
                                              const ClientOrigin& client,
                                              std::chrono::steady_clock::time_point completed) {
  auto pending = std::make_unique<PendingMessage>();
  pending->version = request.message.version();
  pending->keepAlive = request.keepAlive;
  pending->client = client.address;
  if (context_.accessLog) pending->requestLine = RequestLineForLog(request.message);
  pending->completed = completed;
  const bool taken = context_.messages->Receive(
      request, stream_.get_executor(),
      [self = this->shared_from_this()](forward::MessageAnswer answer) {
        self->OnMessageAnswer(std::move(answer));
      });
  if (!taken) return false;
  pendingMessage_ = std::move(pending);
  phase_ = Phase::AwaitingMessageAnswer;
  // The gate answers within its longest hold; a connection never waits on it beyond.
  SetDeadline(context_.messages->LongestHold());
  return true;
}

template <class Stream>
void BasicHttpConnection<Stream>::OnMessageAnswer(forward::MessageAnswer answer) {
  const std::unique_ptr<PendingMessage> pending = std::move(pendingMessage_);
  if (!pending || phase_ == Phase::Closed) return;
  // Left unanswered so that the platform tries again: what was gathered before goes too.
  if (answer.kind == forward::MessageAnswer::Kind::Silent) return Close();
  phase_ = Phase::WaitingForRequest;
  try {
    wxpacket::ReplyPacket reply;
    reply.contentType = std::move(answer.contentType);
    reply.headers.push_back({"X-Content-Type-Options", "nosniff"});
    reply.body = std::move(answer.body);
    const bool keepAlive = pending->keepAlive && !stopping_ && !context_.registry->Stopping();
    const ResponseSummary summary = AppendResponse(
        output_, reply, ResponseFraming{pending->version, keepAlive, false}, CurrentHttpDate());
    CountServed(summary.status, pending->completed);
    if (!summary.keepAlive) closeAfterWrite_ = true;
    if (context_.accessLog) Log(pending->client, pending->requestLine, summary);
  } catch (const std::exception& error) {
    LogDiagnostic(std::string("answering a message failed: ") + error.what());
    return Close();
  }
  Continue();
}

template <class Stream>
void BasicHttpConnection<Stream>::DropRequest() {
  if (!parser_) return;
  const bool largeBody = parser_->Get().body().capacity() >= kKeptBufferBytes;
  parser_.reset();
  if (largeBody) AskToReleaseFreeMemory();
}

template <class Stream>
void BasicHttpConnection<Stream>::AnswerAndClose(http::status status) {
  try {
    std::string requestLine;
    std::string client = peer_.text;
    if (parser_ && parser_->IsHeaderDone()) {
      if (context_.accessLog) requestLine = RequestLineForLog(parser_->Get());
      client = OriginOf(parser_->Headers()).address;
    }
    DropRequest();
    // A request refused for want of room (for its body, or for answers) may be sent again once
    // other requests have been answered.
    const std::chrono::seconds retryAfter = status == http::status::service_unavailable
                                                ? kSpentBudgetRetryAfter
                                                : std::chrono::seconds{0};
    const ResponseSummary summary = AppendHostResponse(
        output_, status, ResponseFraming{11, false, false}, CurrentHttpDate(), retryAfter);
    CountRefusedRequest(summary.status);
    closeAfterWrite_ = true;
    if (context_.accessLog) Log(client, requestLine, summary);
  } catch (const std::exception& error) {
    LogDiagnostic(std::string("answering a failed request failed: ") + error.what());
    Close();
  }
}

template <class Stream>
void BasicHttpConnection<Stream>::Log(std::string_view client, std::string_view requestLine,
                                      const ResponseSummary& summary) {
  WriteAccessLine(
      {client, std::chrono::system_clock::now(), requestLine, summary.status, summary.bodyBytes});
}

template <class Stream>
void BasicHttpConnection<Stream>::OnReadFailure(error_code error) {
  if (deadline_.TimedOut()) return AnswerAndClose(http::status::request_timeout);
  const http::status status = StatusForReadError(error);
  if (status == http::status::unknown) return Close();
  AnswerAndClose(status);
}

template <class Stream>
void BasicHttpConnection<Stream>::Read() {
  if (!parser_) {
    if (stopping_) return Close();
    phase_ = Phase::WaitingForRequest;
    // A new connection must send its first request within the header deadline; a kept-alive one
    // may stay idle longer.
    SetDeadline(firstRequest_ ? context_.limits.headerTimeout : context_.limits.idleTimeout);
    if (buffer_.size() == 0) return AwaitRequest();
  } else if (deadline_.TimedOut()) {
    // The deadline passed while the last read's completion was already queued, so cancelling
    // the socket stopped nothing and no timer is left: end the request here, as the cancelled
    // read would have.
    return FailRead(asio::error::operation_aborted);
  }
  StartRead();
}

template <class Stream>
void BasicHttpConnection<Stream>::AwaitRequest() {
  buffer_.clear();
  buffer_.shrink_to_fit();
  std::string().swap(output_);
  NoteBuffersGivenBack();
  CountConnectionRested();
  // A read rather than a wait for readability: the loop tries a read at once and otherwise
  // leaves it on the socket's standing registration, where a wait would register the socket
  // with the system again each time.
  stream_.async_read_some(asio::buffer(firstBytes_),
                          [self = this->shared_from_this()](error_code error, std::size_t bytes) {
                            self->OnFirstBytes(error, bytes);
                          });
}

template <class Stream>
void BasicHttpConnection<Stream>::OnFirstBytes(error_code error, std::size_t bytes) {
  CountConnectionWoken();
  if (phase_ == Phase::Closed) return;
  // Cancelled by the deadline or a stop, or the client went: nothing of a request has come.
  if (error || bytes == 0 || stopping_ || deadline_.TimedOut()) return Close();
  buffer_.commit(
      asio::buffer_copy(buffer_.prepare(kReadChunkBytes), asio::buffer(firstBytes_.data(), bytes)));
  // What the socket holds beyond them is read without waiting; when they did not fill their
  // room, the socket held no more and is not asked.
  if (bytes == firstBytes_.size()) {
    const std::size_t more = stream_.read_some(buffer_.prepare(kReadChunkBytes - bytes), error);
    buffer_.commit(more);
    // The client's end after its request is read again after the request is served.
    if (error && error != asio::error::would_block && error != asio::error::try_again &&
        error != asio::error::eof)
      return Close();
  }
  Continue();
}

template <class Stream>
void BasicHttpConnection<Stream>::StartRead() {
  stream_.async_read_some(buffer_.prepare(kReadChunkBytes),
                          [self = this->shared_from_this()](error_code error, std::size_t bytes) {
                            self->OnRead(error, bytes);
                          });
}

template <class Stream>
void BasicHttpConnection<Stream>::OnRead(error_code error, std::size_t bytes) {
  buffer_.commit(bytes);
  if (phase_ == Phase::Closed) return;
  if (!error && bytes > 0) return Continue();
  // Nothing of a request yet: the client has gone, the wait timed out or the server stops.
  if (!parser_) return Close();
  if (!deadline_.TimedOut() && error == asio::error::eof) {
    error_code ending;
    parser_->PutEof(ending);
    error = ending ? ending : http::error::partial_message;
  }
  FailRead(error);
}

template <class Stream>
void BasicHttpConnection<Stream>::FailRead(error_code error) {
  OnReadFailure(error);
  if (phase_ != Phase::Closed && !output_.empty() && WriteNow()) Linger();
}

template <class Stream>
bool BasicHttpConnection<Stream>::WriteNow() {
  phase_ = Phase::Writing;
  error_code error;
  written_ +=
      stream_.write_some(asio::buffer(output_.data() + written_, output_.size() - written_), error);
  if (error && error != asio::error::would_block && error != asio::error::try_again) {
    Close();
    return false;
  }
  if (written_ == output_.size()) {
    OnWritten({});
    return phase_ != Phase::Closed;
  }
  SetDeadline(context_.limits.writeTimeout);
  if (context_.waitingAnswerBudget != nullptr)
    waitingAnswer_.GrowPast(*context_.waitingAnswerBudget, output_.capacity());
  asio::async_write(stream_, asio::buffer(output_.data() + written_, output_.size() - written_),
                    [self = this->shared_from_this()](error_code writeError, std::size_t) {
                      self->OnWritten(writeError);
                      if (self->phase_ == Phase::Closed) return;
                      if (self->closeAfterWrite_ || (self->stopping_ && !self->parser_))
                        return self->Linger();
                      self->Continue();
                    });
  return false;
}

// The answers are out: the memory is kept for the next ones, and the request that was under way
// when they were written (a body after 100 Continue, the next pipelined request) goes on.
template <class Stream>
void BasicHttpConnection<Stream>::OnWritten(error_code error) {
  waitingAnswer_.Release();
  if (error) return Close();
  written_ = 0;
  if (output_.capacity() > kKeptOutputCapacity)
    std::string().swap(output_);
  else
    output_.clear();
  if (!parser_) {
    phase_ = Phase::WaitingForRequest;
  } else if (parser_->IsHeaderDone()) {
    phase_ = Phase::ReadingBody;
    SetDeadline(context_.limits.bodyTimeout);
  } else {
    phase_ = Phase::ReadingHeader;
    SetDeadline(context_.limits.headerTimeout);
  }
}

// Closing a socket that still has unread bytes from the client makes the system reset the
// connection, and the client may lose the answer just sent. So the sending side is shut first
// and what the client still sends is read and dropped, for a bounded time and amount.
template <class Stream>
void BasicHttpConnection<Stream>::Linger() {
  phase_ = Phase::Closed;
  if (!lingering_) {
    lingering_ = true;
    error_code ignored;
    stream_.shutdown(asio::socket_base::shutdown_send, ignored);
    SetDeadline(context_.limits.lingerTimeout);
    // What the client sent is not needed any more, nor the memory of the answers written.
    buffer_.clear();
    buffer_.shrink_to_fit();
    std::string().swap(output_);
    waitingAnswer_.Release();
  }
  stream_.async_wait(
      asio::socket_base::wait_read, [self = this->shared_from_this()](error_code error) {
        if (error) return self->Close();
        // Read into memory of the thread and dropped: a lingering connection holds no buffer.
        thread_local std::array<char, kReadChunkBytes> dropped;
        for (;;) {
          const std::size_t bytes = self->stream_.read_some(asio::buffer(dropped), error);
          self->lingeredBytes_ += bytes;
          if (error == asio::error::would_block || error == asio::error::try_again) break;
          if (error || self->lingeredBytes_ > kMaxLingerBytes) return self->Close();
        }
        self->Linger();
      });
}

template <class Stream>
void BasicHttpConnection<Stream>::Close() {
  phase_ = Phase::Closed;
  timer_.cancel();
  error_code ignored;
  stream_.shutdown(asio::socket_base::shutdown_both, ignored);
  stream_.close(ignored);
}

template <class Stream>
void BasicHttpConnection<Stream>::SetDeadline(std::chrono::milliseconds timeout) {
  if (const auto expiry = deadline_.Set(timeout, ConnectionDeadline::Clock::now()))
    StartTimer(*expiry);
}

template <class Stream>
void BasicHttpConnection<Stream>::StartTimer(ConnectionDeadline::Clock::time_point expiry) {
  // Setting the expiry cancels a pending wait; ConnectionDeadline asks for that only when the
  // new deadline comes first.
  timer_.expires_at(expiry);
  timer_.async_wait([self = this->shared_from_this()](error_code error) { self->OnTimer(error); });
}

template <class Stream>
void BasicHttpConnection<Stream>::OnTimer(error_code error) {
  const auto now = ConnectionDeadline::Clock::now();
  const ConnectionDeadline::AfterWait after = deadline_.WaitEnded(error || !stream_.is_open(), now);
  if (after.action == ConnectionDeadline::Action::WaitAgain) return StartTimer(after.expiry);
  if (after.action != ConnectionDeadline::Action::Expired) return;
  // The gate did not answer in time: nothing is waited on the socket to cancel.
  if (phase_ == Phase::AwaitingMessageAnswer) return Close();
  error_code ignored;
  stream_.cancel(ignored);
}

}  // namespace host
