/*
 * Runs one HTTP or HTTPS request against a server on a private Boost.Asio io_context and records
 * in a ProbeResult how far it got and what it saw. Probe spawns ProbeRun::Run as a coroutine. Run
 * connects within the giveUpAfter deadline and, for https, does the handshake with a verify
 * callback that records each certificate problem instead of stopping. It then hands the plain or
 * TLS stream to Exchange, which writes the request and feeds the answer to an AnswerReader.
 * result_.reached is moved forward before each stage, so Fail can tell a handshake error from any
 * other.
 */
#include "host/check/HttpProbe.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <array>
#include <cstdio>
#include <ctime>
#include <memory>

#include "host/base/Error.h"
#include "host/base/Limits.h"
#include "host/check/TlsCauses.h"
#include "wxlog/LogFormat.h"

namespace host {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
// Makes each co_await yield a tuple of the error_code and the results instead of throwing, so
// every step checks its own error and calls Fail.
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

// Lets a unique_ptr own the memory BIO, so NameText frees it on each of its returns.
struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

// Renders a distinguished name in RFC 2253 form through a memory BIO; a null name or a BIO that
// could not be made gives "(no name)", and a name that prints nothing gives "(empty name)".
std::string NameText(const X509_NAME* name) {
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
  if (!bio || !name) return "(no name)";
  X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253);
  char* data = nullptr;
  // The memory buffer carries no terminating null, so the string is built from the returned
  // length.
  const long length = BIO_get_mem_data(bio.get(), &data);
  return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : "(empty name)";
}

// A null or unparsable time gives "(unknown time)"; the 32-byte buffer fits the 20 characters of
// "YYYY-MM-DD HH:MM UTC" plus the null.
std::string TimeText(const ASN1_TIME* time) {
  std::tm parts{};
  if (!time || ASN1_TIME_to_tm(time, &parts) != 1) return "(unknown time)";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
  return text;
}

// A name from a certificate, which its holder chose freely, as the log writes text from outside.
std::string StringText(const ASN1_STRING* text) {
  return wxlog::EscapeLogText(
      std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                       static_cast<std::size_t>(ASN1_STRING_length(text))));
}

// Lists the names a certificate is issued for. DNS entries of subjectAltName are escaped; IP
// entries of 4 bytes are shown as IPv4 and of 16 bytes as IPv6; other lengths and other entry
// types are skipped. Only when none is found does it fall back to the first common name.
std::vector<std::string> CertificateNames(X509* certificate) {
  std::vector<std::string> names;
  auto* general = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
  // general is null when the certificate has no subjectAltName extension, and the loop condition
  // then skips the loop.
  for (int i = 0; general && i < sk_GENERAL_NAME_num(general); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(general, i);
    if (name->type == GEN_DNS) {
      names.push_back(StringText(name->d.dNSName));
    } else if (name->type == GEN_IPADD) {
      const ASN1_OCTET_STRING* ip = name->d.iPAddress;
      const unsigned char* bytes = ASN1_STRING_get0_data(ip);
      if (ASN1_STRING_length(ip) == 4) {
        names.push_back(asio::ip::address_v4({bytes[0], bytes[1], bytes[2], bytes[3]}).to_string());
      } else if (ASN1_STRING_length(ip) == 16) {
        asio::ip::address_v6::bytes_type v6;
        std::copy(bytes, bytes + 16, v6.begin());
        names.push_back(asio::ip::address_v6(v6).to_string());
      }
    }
  }
  // The strings were copied into names before the decoded stack is freed.
  GENERAL_NAMES_free(general);
  if (names.empty()) {
    // Without alternative names, only the common name is left (which clients no longer match).
    const X509_NAME* subject = X509_get_subject_name(certificate);
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index >= 0) {
      names.push_back("common name " +
                      StringText(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index))));
    }
  }
  return names;
}

// A null certificate, as when the store gives none, leaves the default-constructed facts.
CertificateFacts Facts(X509* certificate) {
  CertificateFacts facts;
  if (!certificate) return facts;
  facts.subject = NameText(X509_get_subject_name(certificate));
  facts.issuer = NameText(X509_get_issuer_name(certificate));
  facts.names = CertificateNames(certificate);
  facts.notBefore = TimeText(X509_get0_notBefore(certificate));
  facts.notAfter = TimeText(X509_get0_notAfter(certificate));
  return facts;
}

// Trusts the system's default CA paths and, when given, the extra CA file; load_verify_file throws
// on a file it cannot load, which CheckCaFile lets the caller find beforehand.
ssl::context MakeContext(const std::optional<std::filesystem::path>& caFile) {
  ssl::context context(ssl::context::tls_client);
  context.set_default_verify_paths();
  if (caFile) context.load_verify_file(caFile->string());
  // Older versions are refused, as by the platform; a server that offers nothing newer fails the
  // handshake with a protocol-version alert, which is reported as such.
  SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
  // verify_peer makes OpenSSL check the chain and call the verify callback that Run installs.
  context.set_verify_mode(ssl::verify_peer);
  return context;
}

// The name the certificate must hold: a DNS name (also sent as SNI) or an IP address.
void ExpectPeerName(SSL* connection, const CheckUrl& url) {
  boost::system::error_code error;
  asio::ip::make_address(url.host, error);
  // A host that parses as an address must appear as an IP entry in the certificate, and no SNI is
  // sent for it, since SNI carries only DNS names.
  if (!error) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(connection), url.host.c_str());
  } else {
    SSL_set_tlsext_host_name(connection, url.host.c_str());
    // A wildcard must stand for a whole label: *.example.com matches a.example.com, while a
    // pattern such as w*.example.com matches nothing.
    SSL_set_hostflags(connection, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    SSL_set1_host(connection, url.host.c_str());
  }
}

// Only an error of OpenSSL's own has a reason that names the cause.
HandshakeFailure HandshakeFailureOf(const boost::system::error_code& error) {
  // ERR_GET_REASON takes the reason field out of a packed OpenSSL error code; errors of any other
  // category, such as eof or a system error, are passed on with reason 0.
  const long reason = error.category() == asio::error::get_ssl_category()
                          ? ERR_GET_REASON(static_cast<unsigned long>(error.value()))
                          : 0;
  return {NameHandshakeFailure(reason), error.message()};
}

std::string EndpointText(const tcp::endpoint& endpoint) {
  return endpoint.address().to_string() + " port " + std::to_string(endpoint.port());
}

// Holds references to the caller's settings, target and result, so it must not outlive them; Probe
// runs it to completion within its own frame.
class ProbeRun {
 public:
  ProbeRun(const ProbeSettings& settings, const std::string& target, ProbeResult& result)
      : settings_(settings), target_(target), result_(result) {}

  asio::awaitable<void> Run() {
    start_ = Clock::now();
    // One absolute deadline, set here, so the time spent connecting counts against what is left
    // for the later steps.
    const auto deadline = start_ + settings_.giveUpAfter;
    beast::tcp_stream tcpStream(co_await asio::this_coro::executor);
    tcpStream.expires_at(deadline);
    // Tries the resolved endpoints in turn and yields the one that connected.
    auto [connectError, endpoint] =
        co_await tcpStream.async_connect(settings_.endpoints, kAwait);
    if (connectError) {
      Fail(connectError);
      co_return;
    }
    result_.connectedTo = EndpointText(endpoint);

    // Any scheme but https is sent in plain text on the TCP stream.
    if (settings_.url.scheme != "https") {
      result_.reached = ProbeResult::Stage::Request;
      co_await Exchange(tcpStream);
      co_return;
    }

    // Set before the handshake, so Fail describes its error as a handshake failure.
    result_.reached = ProbeResult::Stage::Tls;
    ssl::context context = MakeContext(settings_.caFile);
    // tcpStream is moved into the TLS stream and is not used afterwards; context is declared
    // first, so it outlives tlsStream.
    beast::ssl_stream<beast::tcp_stream> tlsStream(std::move(tcpStream), context);
    ExpectPeerName(tlsStream.native_handle(), settings_.url);
    TlsOutcome outcome;
    // Every problem is noted and the handshake goes on, so that the answer can be checked too.
    tlsStream.set_verify_callback([&outcome](bool preverified, ssl::verify_context& verify) {
      if (!preverified) {
        X509_STORE_CTX* store = verify.native_handle();
        const int code = X509_STORE_CTX_get_error(store);
        outcome.problems.push_back({NameCertificateFailure(code),
                                    X509_STORE_CTX_get_error_depth(store),
                                    Facts(X509_STORE_CTX_get_current_cert(store)),
                                    CertificateFailureWords(code)});
      }
      return true;
    });
    auto [handshakeError] = co_await tlsStream.async_handshake(ssl::stream_base::client, kAwait);
    // Since the callback lets every certificate problem pass, an error here comes from the rest of
    // the handshake, such as the protocol-version alert noted in MakeContext.
    if (handshakeError) {
      Fail(handshakeError);
      co_return;
    }
    SSL* connection = tlsStream.native_handle();
    outcome.version = SSL_get_version(connection);
    // The leaf may be absent, and is then left out of outcome.
    if (X509* leaf = SSL_get0_peer_certificate(connection)) outcome.leaf = Facts(leaf);
    if (STACK_OF(X509)* chain = SSL_get_peer_cert_chain(connection))
      for (int i = 0; i < sk_X509_num(chain); ++i)
        outcome.sentChain.push_back(Facts(sk_X509_value(chain, i)));
    // Stored only after a successful handshake; on failure the problems gathered in outcome are
    // dropped with it.
    result_.tls = std::move(outcome);

    result_.reached = ProbeResult::Stage::Request;
    co_await Exchange(tlsStream);
  }

 private:
  // Works on either the TCP or the TLS stream: it writes one HTTP/1.1 request (version 11) and
  // reads raw bytes into AnswerReader until it is no longer NeedMore.
  template <class Stream>
  asio::awaitable<void> Exchange(Stream& stream) {
    http::request<http::string_body> request{settings_.post ? http::verb::post : http::verb::get,
                                             target_, 11};
    request.set(http::field::host, HostHeader(settings_.url));
    request.set(http::field::user_agent, settings_.userAgent);
    request.set(http::field::accept, "*/*");
    request.set(http::field::connection, "close");
    if (settings_.post) {
      request.set(http::field::content_type, settings_.contentType);
      request.body() = settings_.body;
      // Sets Content-Length from the body.
      request.prepare_payload();
    }
    auto [writeError, written] = co_await http::async_write(stream, request, kAwait);
    if (writeError) {
      Fail(writeError);
      co_return;
    }

    // From here on, Fail reports an error by its message, not as a handshake failure.
    result_.reached = ProbeResult::Stage::Answer;
    AnswerReader reader(settings_.answerLimits);
    std::array<char, kReadChunkBytes> bytes;
    std::string closed;  // how the connection ended, when it ended before the answer did
    while (reader.Result() == AnswerReader::Outcome::NeedMore) {
      auto [readError, read] = co_await stream.async_read_some(asio::buffer(bytes), kAwait);
      // The bytes of each read, possibly none, are put before its error is looked at.
      reader.Put(std::string_view(bytes.data(), read));
      // Without an error, or when these bytes already ended or failed the answer, the loop
      // condition decides what follows.
      if (!readError || reader.Result() != AnswerReader::Outcome::NeedMore) continue;
      // The end of the connection, with or without TLS's closing message: a body without a
      // length ends here, anything else is cut short.
      if (readError != asio::error::eof && readError != ssl::error::stream_truncated &&
          readError != asio::error::connection_reset) {
        Fail(readError);
        co_return;
      }
      reader.PutEof();
      // Appended only to a failure's text, to show how the connection ended.
      closed = " (" + readError.message() + ")";
    }
    result_.elapsed = Clock::now() - start_;
    if (reader.Result() == AnswerReader::Outcome::Failed) {
      result_.failure = reader.Cause() + closed;
      co_return;
    }
    const Answer& answer = reader.Get();
    result_.status = answer.status;
    // Header text comes from the server and is escaped for the log; the body is copied as
    // received.
    result_.reason = wxlog::EscapeLogText(answer.reason);
    result_.location = wxlog::EscapeLogText(answer.location);
    result_.contentEncoding = wxlog::EscapeLogText(answer.contentEncoding);
    result_.body = answer.body;
    result_.reached = ProbeResult::Stage::Done;
  }

  // elapsed is set in every case; a timeout sets timedOut and leaves failure empty.
  void Fail(const boost::system::error_code& error) {
    result_.elapsed = Clock::now() - start_;
    if (error == beast::error::timeout) {
      result_.timedOut = true;
    } else if (result_.reached == ProbeResult::Stage::Tls) {
      result_.failure = DescribeHandshakeFailure(HandshakeFailureOf(error));
    } else {
      result_.failure = error.message();
    }
  }

  const ProbeSettings& settings_;
  const std::string& target_;
  ProbeResult& result_;
  Clock::time_point start_;
};

}  // namespace

// Loads the file into a throwaway context, so an unreadable or malformed CA file turns up as an
// Error with the system's message.
void CheckCaFile(const std::filesystem::path& caFile) {
  try {
    ssl::context context(ssl::context::tls_client);
    context.load_verify_file(caFile.string());
  } catch (const boost::system::system_error& error) {
    throw Error(error.code().message());
  }
}

// Runs on the calling thread until the coroutine ends; an exception escaping Run is caught by the
// completion handler and rethrown here once io.run() returns, so a result is returned only when
// Run finished without throwing.
ProbeResult Probe(const ProbeSettings& settings, const std::string& target) {
  ProbeResult result;
  asio::io_context io;
  ProbeRun run(settings, target, result);
  std::exception_ptr failure;
  asio::co_spawn(io, run.Run(), [&failure](std::exception_ptr error) { failure = error; });
  io.run();
  if (failure) std::rethrow_exception(failure);
  return result;
}

}  // namespace host
