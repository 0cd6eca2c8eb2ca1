#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "host/forward/AppExchange.h"
#include "host/forward/AppTls.h"
#include "host/message/MessageSettings.h"

namespace host::forward {

namespace asio = boost::asio;
namespace ssl = asio::ssl;

class TlsContext {
 public:
  explicit TlsContext(const std::string& caFile) : context_(ssl::context::tls_client) {
    context_.set_default_verify_paths();
    // An empty name loads no file, which leaves only the system's default authorities; a file that
    // cannot be loaded is refused as a settings error, so the problem shows at start.
    if (!caFile.empty()) {
      boost::system::error_code error;
      context_.load_verify_file(caFile, error);
      if (error)
        throw message::SettingsError("app.cfg: [Forward] CAFile cannot be used: " +
                                     error.message());
    }
    // TLS 1.2 is the lowest version offered, and verify_peer makes the handshake fail when the
    // app's certificate does not chain to a loaded authority.
    SSL_CTX_set_min_proto_version(context_.native_handle(), TLS1_2_VERSION);
    context_.set_verify_mode(ssl::verify_peer);
  }
  ssl::context& Get() { return context_; }

 private:
  ssl::context context_;
};

std::shared_ptr<TlsContext> MakeTlsContext(const std::string& caFile) {
  return std::make_shared<TlsContext>(caFile);
}

asio::awaitable<AppOutcome> ExchangeOverTls(TlsContext& context, boost::beast::tcp_stream stream,
                                            const AppUrl& url, const std::string& request) {
  boost::beast::ssl_stream<boost::beast::tcp_stream> tls(std::move(stream), context.Get());
  boost::system::error_code error;
  // An IP literal is checked against the certificate's IP addresses and is not sent as SNI, which
  // carries only host names. A name is sent as SNI and must match the certificate, with wildcards
  // accepted only as whole labels.
  asio::ip::make_address(url.host, error);
  if (!error) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls.native_handle()), url.host.c_str());
  } else {
    SSL_set_tlsext_host_name(tls.native_handle(), url.host.c_str());
    SSL_set_hostflags(tls.native_handle(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    SSL_set1_host(tls.native_handle(), url.host.c_str());
  }
  auto [handshakeError] = co_await tls.async_handshake(ssl::stream_base::client, kAwait);
  if (handshakeError)
    co_return StepFailed(handshakeError, AppFailure::Connect,
                         "the TLS handshake with the app failed");
  // A closed connection ends the answer instead of failing it. End of file, a TLS close without
  // close_notify (stream_truncated) and a reset all lead ExchangeWithApp to PutEof, so an answer
  // framed by its close can still be complete.
  co_return co_await ExchangeWithApp(tls, request, [](const boost::system::error_code& end) {
    return end == asio::error::eof || end == ssl::error::stream_truncated ||
           end == asio::error::connection_reset;
  });
}

}  // namespace host::forward
