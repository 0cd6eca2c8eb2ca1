/*
 * Calls the app over one connection. Exchange resolves the host or uses a literal address,
 * connects, and then hands the stream to the TLS or plain exchange. One deadline bounds all of it:
 * a timer bounds resolving, and the stream's expiry bounds the rest. Call spawns Exchange on the
 * given executor and turns any exception into a failure, so `done` always gets an outcome.
 */
#include "host/forward/AppClient.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "host/forward/AppExchange.h"

namespace host::forward {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

asio::awaitable<AppOutcome> Exchange(const AppUrl& url, TlsContext* tls, std::string request,
                                     Clock::time_point deadline) {
  const auto executor = co_await asio::this_coro::executor;
  std::vector<tcp::endpoint> endpoints;
  {
    boost::system::error_code error;
    const asio::ip::address address = asio::ip::make_address(url.host, error);
    if (!error) {
      endpoints.emplace_back(address, url.port);
    } else {
      tcp::resolver resolver(executor);
      // The resolver has no time limit of its own, so this timer cancels it once the deadline
      // passes.
      asio::steady_timer guard(executor, deadline);
      guard.async_wait([&resolver](boost::system::error_code waitError) {
        if (!waitError) resolver.cancel();
      });
      auto [resolveError, results] =
          co_await resolver.async_resolve(url.host, std::to_string(url.port), kAwait);
      // Resolving has ended, so the timer is stopped.
      guard.cancel();
      if (resolveError) {
        // A resolve error at or after the deadline is taken as the timer's cancel and reported as
        // Timeout rather than Connect.
        if (Clock::now() >= deadline)
          co_return AppFailed(AppFailure::Timeout, "resolving the app's name took too long");
        co_return AppFailed(AppFailure::Connect,
                            "the app's name cannot be resolved: " + resolveError.message());
      }
      for (const auto& entry : results) endpoints.push_back(entry.endpoint());
    }
  }
  beast::tcp_stream stream(executor);
  stream.expires_at(deadline);
  // The endpoints are tried in order until one connects, all within the deadline set above.
  auto [connectError, endpoint] = co_await stream.async_connect(endpoints, kAwait);
  if (connectError)
    co_return StepFailed(connectError, AppFailure::Connect, "the app cannot be reached");
  if (tls) co_return co_await ExchangeOverTls(*tls, std::move(stream), url, request);
  // The predicate given to the plain exchange accepts only end of stream and connection reset.
  co_return co_await ExchangeWithApp(stream, request, [](const boost::system::error_code& end) {
    return end == asio::error::eof || end == asio::error::connection_reset;
  });
}

}  // namespace

AppClient::AppClient(AppUrl url, const std::string& caFile) : url_(std::move(url)) {
  // tls_ stays null for http, and Exchange then takes the plain path.
  if (url_.https) tls_ = MakeTlsContext(caFile);
}

void AppClient::Call(const LoopExecutor& executor, AppRequest request,
                     std::chrono::steady_clock::time_point deadline, Done done) const {
  // Exchange keeps a reference to url_, so the AppClient must outlive every call it starts.
  asio::co_spawn(executor, Exchange(url_, tls_.get(), AppRequestBytes(url_, request), deadline),
                 [done = std::move(done)](std::exception_ptr failure, AppOutcome outcome) {
                   // An exception escaping the coroutine becomes a Connect failure carrying its
                   // message.
                   if (failure) {
                     try {
                       std::rethrow_exception(failure);
                     } catch (const std::exception& error) {
                       outcome = AppFailed(AppFailure::Connect,
                                           std::string("calling the app failed: ") + error.what());
                     }
                   }
                   done(std::move(outcome));
                 });
}

}  // namespace host::forward
