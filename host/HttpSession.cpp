#include "host/HttpSession.h"

#include <algorithm>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "host/AccessLog.h"
#include "host/DiagnosticLog.h"
#include "host/ReplyConversion.h"
#include "host/RequestConversion.h"

namespace host {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

std::string RemoteAddressOf(const asio::ip::tcp::socket& socket) {
  error_code error;
  const auto endpoint = socket.remote_endpoint(error);
  if (error) return "-";
  auto address = endpoint.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  return address.to_string();
}

std::string RequestLineOf(const HttpRequest& request) {
  const auto method = request.method_string();
  const auto target = request.target();
  return std::string(method.data(), method.size()) + " " + std::string(target.data(), target.size()) +
         " " + ProtocolName(request.version());
}

bool IsParseError(const error_code& error) {
  return error.category() == boost::beast::http::make_error_code(http::error::bad_target).category();
}

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace

HttpSession::HttpSession(asio::ip::tcp::socket socket, const ServerContext& context)
    : socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      context_(context),
      remoteAddress_(RemoteAddressOf(socket_)),
      timerPeriod_(std::min({context.limits.headerTimeout, context.limits.bodyTimeout,
                             context.limits.idleTimeout, context.limits.writeTimeout})) {}

HttpSession::~HttpSession() { context_.registry->Remove(this); }

void HttpSession::Start() {
  asio::dispatch(socket_.get_executor(), [self = shared_from_this()] {
    error_code ignored;
    self->socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
    self->WaitForRequest();
  });
}

void HttpSession::Refuse() {
  asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->Close(); });
}

void HttpSession::RequestStop() {
  asio::post(socket_.get_executor(), [self = shared_from_this()] {
    self->stopping_ = true;
    // Between requests there is nothing in flight: end the wait for the next one.
    if (self->phase_ == Phase::WaitingForRequest) {
      error_code ignored;
      self->socket_.cancel(ignored);
    }
  });
}

void HttpSession::WaitForRequest() {
  if (stopping_) return Close();
  phase_ = Phase::WaitingForRequest;
  parser_.emplace(context_.limits);
  // Bytes of a pipelined request are already here: its header deadline runs from now.
  if (buffer_.size() > 0) return ReadHeader();
  // A new connection must send its first request within the header deadline; a kept-alive one
  // may stay idle longer.
  SetDeadline(firstRequest_ ? context_.limits.headerTimeout : context_.limits.idleTimeout);
  socket_.async_read_some(buffer_.prepare(kReadChunkBytes),
                          [self = shared_from_this()](error_code error, std::size_t bytes) {
                            self->OnFirstBytes(error, bytes);
                          });
}

void HttpSession::OnFirstBytes(error_code error, std::size_t bytes) {
  buffer_.commit(bytes);
  if (error || bytes == 0) return Close();
  ReadHeader();
}

void HttpSession::ReadHeader() {
  phase_ = Phase::ReadingHeader;
  SetDeadline(context_.limits.headerTimeout);
  http::async_read_header(socket_, buffer_, *parser_,
                          [self = shared_from_this()](error_code error, std::size_t) {
                            self->OnHeader(error);
                          });
}

void HttpSession::OnHeader(error_code error) {
  if (error) return OnReadFailure(error);
  firstRequest_ = false;
  if (parser_->is_done()) return Serve();
  const HttpRequest& request = parser_->get();
  if (request.version() >= 11 && boost::beast::iequals(request[http::field::expect], "100-continue")) {
    SetDeadline(context_.limits.writeTimeout);
    asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                      [self = shared_from_this()](error_code writeError, std::size_t) {
                        if (writeError) return self->Close();
                        self->ReadBody();
                      });
    return;
  }
  ReadBody();
}

void HttpSession::ReadBody() {
  phase_ = Phase::ReadingBody;
  SetDeadline(context_.limits.bodyTimeout);
  http::async_read(socket_, buffer_, *parser_,
                   [self = shared_from_this()](error_code error, std::size_t) { self->OnBody(error); });
}

void HttpSession::OnBody(error_code error) {
  if (error) return OnReadFailure(error);
  Serve();
}

void HttpSession::OnReadFailure(error_code error) {
  if (timedOut_) return AnswerAndClose(http::status::request_timeout);
  if (error == http::error::header_limit) return AnswerAndClose(http::status::request_header_fields_too_large);
  if (error == http::error::body_limit) return AnswerAndClose(http::status::payload_too_large);
  if (error == http::error::end_of_stream || error == http::error::partial_message) return Close();
  if (IsParseError(error)) return AnswerAndClose(http::status::bad_request);
  Close();
}

void HttpSession::Serve() {
  try {
    const ParsedRequest request = parser_->TakeRequest();
    const bool keepAlive = request.message.keep_alive() && !stopping_;
    std::string requestLine;
    if (context_.accessLog) requestLine = RequestLineOf(request.message);
    HttpResponse response = context_.handler->Handle(request, remoteAddress_, keepAlive);
    // The server may have been asked to stop while the module worked: say that this connection
    // ends with this answer.
    if (context_.registry->Stopping()) response.keep_alive(false);
    closeAfterWrite_ = !response.keep_alive();
    Send(std::move(response), std::move(requestLine));
  } catch (const std::exception& error) {
    // Only a failure of the host itself gets here (memory exhausted, ...); the handler turns
    // everything about the request into a response of its own.
    LogDiagnostic(std::string("serving a request failed: ") + error.what());
    Close();
  }
}

void HttpSession::AnswerAndClose(http::status status) {
  try {
    HttpResponse response = MakeHostResponse(status, ResponseFraming{11, false, false});
    AddServerHeaders(response);
    closeAfterWrite_ = true;
    std::string requestLine;
    if (context_.accessLog && parser_ && parser_->is_header_done()) requestLine = RequestLineOf(parser_->get());
    Send(std::move(response), std::move(requestLine));
  } catch (const std::exception& error) {
    LogDiagnostic(std::string("answering a failed request failed: ") + error.what());
    Close();
  }
}

void HttpSession::Send(HttpResponse response, std::string requestLine) {
  phase_ = Phase::Writing;
  response_.emplace(std::move(response));
  if (context_.accessLog)
    WriteAccessLine({remoteAddress_, std::chrono::system_clock::now(), requestLine,
                     response_->result_int(), response_->body().size()});
  SetDeadline(context_.limits.writeTimeout);
  http::async_write(socket_, *response_, [self = shared_from_this()](error_code error, std::size_t) {
    self->OnWritten(error);
  });
}

void HttpSession::OnWritten(error_code error) {
  response_.reset();
  if (error) return Close();
  if (closeAfterWrite_ || stopping_) return Linger();
  WaitForRequest();
}

// Closing a socket that still has unread bytes from the client makes the system reset the
// connection, and the client may lose the answer just sent. So the sending side is shut first
// and what the client still sends is read and dropped, for a bounded time and amount.
void HttpSession::Linger() {
  phase_ = Phase::Closed;
  error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  if (lingerBuffer_.empty()) {
    SetDeadline(context_.limits.lingerTimeout);
    lingerBuffer_.resize(kReadChunkBytes);
  }
  socket_.async_read_some(asio::buffer(lingerBuffer_),
                          [self = shared_from_this()](error_code error, std::size_t bytes) {
                            self->lingeredBytes_ += bytes;
                            if (error || self->lingeredBytes_ > kMaxLingerBytes) return self->Close();
                            self->Linger();
                          });
}

void HttpSession::Close() {
  phase_ = Phase::Closed;
  timer_.cancel();
  error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

void HttpSession::SetDeadline(std::chrono::milliseconds timeout) {
  const auto now = std::chrono::steady_clock::now();
  deadline_ = now + timeout;
  timedOut_ = false;
  // Setting the expiry cancels a pending wait; that happens only for a deadline shorter than
  // every time-out of a request (the linger after an error answer).
  if (timerWaits_ == 0 || deadline_ < timer_.expiry()) StartTimer(now);
}

void HttpSession::StartTimer(std::chrono::steady_clock::time_point now) {
  timer_.expires_at(std::min(deadline_, now + timerPeriod_));
  ++timerWaits_;
  timer_.async_wait([self = shared_from_this()](error_code error) { self->OnTimer(error); });
}

void HttpSession::OnTimer(error_code error) {
  --timerWaits_;
  // Cancelled (the connection is closing), or a newer wait has taken over.
  if (error || timerWaits_ > 0 || !socket_.is_open()) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < deadline_) return StartTimer(now);
  timedOut_ = true;
  error_code ignored;
  socket_.cancel(ignored);
}

}  // namespace host
