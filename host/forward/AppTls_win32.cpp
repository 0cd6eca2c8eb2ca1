#include "host/forward/AppTls.h"
#include "host/message/MessageSettings.h"

namespace host::forward {

class TlsContext {};

std::shared_ptr<TlsContext> MakeTlsContext(const std::string&) {
  throw message::SettingsError(
      "app.cfg: [Forward] URL: an https:// app is not available on Windows; use http:// (the app "
      "on this machine or a private network)");
}

boost::asio::awaitable<AppOutcome> ExchangeOverTls(TlsContext&, boost::beast::tcp_stream,
                                                   const AppUrl&, const std::string&) {
  // Answers as a connect failure, with no handshake attempted.
  co_return AppFailed(AppFailure::Connect, "TLS is not available on Windows");
}

}  // namespace host::forward
