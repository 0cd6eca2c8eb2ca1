#include "host/status/StatusServer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <memory>
#ifndef _WIN32
#include <sys/socket.h>
#endif

#include "host/base/DiagnosticLog.h"
#include "host/base/Limits.h"
#include "host/net/RunLoop.h"
#include "host/status/Metrics.h"

namespace host {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;

constexpr std::string_view kMetricsPath = "/metrics";

http::response<http::string_body> AnswerTo(const http::request<http::empty_body>& request,
                                           const StatusServer::Render& render) {
  http::response<http::string_body> response;
  response.version(request.version());
  response.set(http::field::server, "wxhost");
  response.keep_alive(false);
  const std::string_view target = request.target();
  const std::string_view path = target.substr(0, target.find('?'));
  const bool head = request.method() == http::verb::head;
  if (path != kMetricsPath) {
    response.result(http::status::not_found);
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = "Not found: the figures are at /metrics\n";
  } else if (request.method() != http::verb::get && !head) {
    response.result(http::status::method_not_allowed);
    response.set(http::field::allow, "GET, HEAD");
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = "Method not allowed\n";
  } else {
    response.result(http::status::ok);
    response.set(http::field::content_type, kMetricsContentType);
    response.set(http::field::cache_control, "no-store");
    response.body() = render();
  }
  response.prepare_payload();
  // HEAD: the length of the answer, without it.
  if (head) response.body().clear();
  return response;
}

}  // namespace

// One connection: one request, its answer, then the connection is closed. The whole exchange has
// kStatusTimeout; until its request has arrived, it gives way to a newer connection when all the
// slots are taken (StatusSlots.h).
class StatusServer::Exchange : public std::enable_shared_from_this<Exchange> {
 public:
  Exchange(StreamSocket socket, StatusServer& server, StatusSlots::Id id)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), server_(server), id_(id),
        buffer_(kMaxStatusRequestBytes) {
    parser_.header_limit(static_cast<std::uint32_t>(kMaxStatusRequestBytes));
  }
  ~Exchange() {
    server_.slots_.Release(id_);
    server_.exchanges_.erase(id_);
  }

  void Start() {
    timer_.expires_after(kStatusTimeout);
    timer_.async_wait([weak = weak_from_this()](error_code error) {
      if (error) return;
      if (const auto self = weak.lock()) self->Close();
    });
    http::async_read(socket_, buffer_, parser_, [self = shared_from_this()](error_code error, std::size_t) {
      self->OnRead(error);
    });
  }

  // Ends the exchange at once; safe to call again.
  void Close() {
    timer_.cancel();
    error_code ignored;
    socket_.shutdown(asio::socket_base::shutdown_both, ignored);
    socket_.close(ignored);
  }

 private:
  void OnRead(error_code error) {
    // A request that cannot be read gets no answer: the endpoint is for monitoring tools. One
    // whose connection gave way just as it arrived is not answered either.
    if (error || !socket_.is_open()) return Close();
    server_.slots_.RequestRead(id_);
    try {
      response_ = AnswerTo(parser_.get(), server_.render_);
    } catch (const std::exception& failure) {
      LogDiagnostic(std::string("the status endpoint cannot answer: ") + failure.what());
      return Close();
    }
    http::async_write(socket_, response_, [self = shared_from_this()](error_code, std::size_t) {
      self->Close();
    });
  }

  StreamSocket socket_;
  LoopTimer timer_;
  StatusServer& server_;
  const StatusSlots::Id id_;
  boost::beast::flat_buffer buffer_;
  http::request_parser<http::empty_body> parser_;
  http::response<http::string_body> response_;
};

namespace {

// The process and user at the other end of a Unix-domain socket, as the system recorded them when
// it connected; nothing for a TCP peer.
StatusSlots::Origin OriginOf([[maybe_unused]] StreamSocket& socket) {
#ifdef SO_PEERCRED
  error_code error;
  if (socket.local_endpoint(error).protocol().family() != AF_UNIX || error) return {};
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
    return {};
  // A process the system cannot name here (of another pid namespace) has pid 0.
  StatusSlots::Origin origin{{}, credentials.uid};
  if (credentials.pid > 0) origin.process = credentials.pid;
  return origin;
#else
  return {};
#endif
}

}  // namespace

namespace {

ListenSettings StatusListenSettings() {
  // A connection that sends nothing takes no place meanwhile, and a scraper's request is there to
  // be read as soon as its connection is, before anyone can push it out.
  return {.backlog = kStatusListenBacklog,
          .deferAcceptUpTo = std::chrono::ceil<std::chrono::seconds>(kStatusTimeout),
          .name = "the status endpoint"};
}

std::shared_ptr<StreamListener> OpenStatusListener(asio::io_context& loop,
                                                   const StatusAddress& address) {
#ifndef _WIN32
  if (!address.unixSocket.empty())
    return StreamListener::OnUnixSocket(
        loop, UnixSocketSettings{address.unixSocket, kStatusSocketMode, {}}, StatusListenSettings());
#endif
  return StreamListener::OnTcp(
      loop, asio::ip::tcp::endpoint(asio::ip::make_address(address.address), address.port),
      StatusListenSettings());
}

}  // namespace

StatusServer::StatusServer(const StatusAddress& address, Render render)
    : render_(std::move(render)),
      slots_(kMaxStatusConnections),
      work_(io_.get_executor()),
      listener_(OpenStatusListener(io_, address)) {}

StreamEndpoint StatusServer::LocalEndpoint() const { return listener_->LocalEndpoint(); }

StatusServer::~StatusServer() {
  io_.stop();
  if (thread_.joinable()) thread_.join();
}

void StatusServer::Start() {
  listener_->Start([this]() -> asio::io_context& { return io_; },
                   [this](StreamSocket socket) {
                     OnAccept(std::move(socket));
                     return true;
                   });
  thread_ = std::thread([this] { RunLoop(io_, "the status endpoint"); });
}

void StatusServer::OnAccept(StreamSocket socket) {
  const StatusSlots::Id id = nextId_++;
  const StatusSlots::Admission admission = slots_.Admit(id, OriginOf(socket));
  // Turned away, the connection is closed at once, as it goes out of scope here.
  if (admission.admitted) {
    if (admission.givesWay) {
      const auto waiting = exchanges_.find(*admission.givesWay);
      if (waiting != exchanges_.end())
        if (const auto exchange = waiting->second.lock()) exchange->Close();
    }
    auto exchange = std::make_shared<Exchange>(std::move(socket), *this, id);
    exchanges_.emplace(id, exchange);
    exchange->Start();
  }
}

}  // namespace host
