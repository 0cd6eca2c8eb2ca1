// An https:// app: the TLS client context and the exchange over TLS. With OpenSSL on Linux
// (AppTls_posix.cpp); Windows refuses an https:// app at start (AppTls_win32.cpp), as its
// system TLS is not under Asio.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <memory>
#include <string>

#include "host/forward/AppAnswer.h"
#include "host/forward/AppUrl.h"

namespace host::forward {

class TlsContext;

// Throws message::SettingsError when TLS is not available here, or the CA file (none when empty)
// cannot be read.
std::shared_ptr<TlsContext> MakeTlsContext(const std::string& caFile);

// Over the connected `stream`: the handshake (the app's certificate verified against the system's
// authorities and those of the CA file, for the URL's host), then the exchange.
boost::asio::awaitable<AppOutcome> ExchangeOverTls(TlsContext& context,
                                                   boost::beast::tcp_stream stream,
                                                   const AppUrl& url, const std::string& request);

}  // namespace host::forward
