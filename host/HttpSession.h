// One client connection: reads requests one after another (pipelined bytes wait in the read
// buffer), answers each in order, and enforces the size limits and deadlines.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "host/ConnectionRegistry.h"
#include "host/HttpTypes.h"
#include "host/ServerContext.h"

namespace host {

class HttpSession : public Connection, public std::enable_shared_from_this<HttpSession> {
 public:
  // The socket's executor must be a strand: every handler of the session runs on it.
  HttpSession(boost::asio::ip::tcp::socket socket, const ServerContext& context);
  ~HttpSession() override;

  void Start();
  // Closes the connection at once, without a word (the connection cap, a server stopping).
  void Refuse();
  void RequestStop() override;

 private:
  enum class Phase { WaitingForRequest, ReadingHeader, ReadingBody, Writing, Closed };

  void WaitForRequest();
  void OnFirstBytes(boost::system::error_code error, std::size_t bytes);
  void ReadHeader();
  void OnHeader(boost::system::error_code error);
  void ReadBody();
  void OnBody(boost::system::error_code error);
  void Serve();
  void AnswerAndClose(http::status status);
  void Send(HttpResponse response, std::string requestLine);
  void OnWritten(boost::system::error_code error);
  void Linger();
  void Close();

  // Answers a failed read: a limit or malformed request gets its status, a timeout 408;
  // a connection that is gone or ended between requests is closed without a word.
  void OnReadFailure(boost::system::error_code error);

  // One deadline per connection, for whatever it waits for now. The timer is re-armed lazily:
  // it wakes at the deadline or after the shortest time-out, whichever comes first, and then
  // waits again if the deadline has moved on, so that the phases of a request never cancel it.
  void SetDeadline(std::chrono::milliseconds timeout);
  void StartTimer(std::chrono::steady_clock::time_point now);
  void OnTimer(boost::system::error_code error);

  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer timer_;
  const ServerContext& context_;
  std::string remoteAddress_;
  boost::beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  std::optional<HttpResponse> response_;
  std::string lingerBuffer_;
  std::size_t lingeredBytes_ = 0;
  Phase phase_ = Phase::WaitingForRequest;
  bool firstRequest_ = true;
  bool closeAfterWrite_ = false;
  bool stopping_ = false;
  bool timedOut_ = false;
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::milliseconds timerPeriod_;  // the shortest time-out of the phases of a request
  unsigned timerWaits_ = 0;                // waits started and not yet completed
};

}  // namespace host
