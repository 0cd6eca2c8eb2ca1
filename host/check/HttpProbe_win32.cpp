#include <windows.h>
#include <winhttp.h>

#include <optional>

#include "host/base/Error.h"
#include "host/base/Limits.h"
#include "host/check/CaFile_win32.h"
#include "host/check/CertificateFacts_win32.h"
#include "host/check/HttpProbe.h"
#include "host/check/ServerChain_win32.h"
#include "host/check/TlsCauses.h"
#include "host/base/WideText.h"
#include "host/check/WinHttpErrors_win32.h"
#include "host/check/WinHttpExchange_win32.h"
#include "wxlog/LogFormat.h"

namespace host {
namespace {

using Clock = WinHttpExchange::Clock;
using Stage = ProbeResult::Stage;
using Step = WinHttpExchange::Step;

constexpr DWORD kCertificateFlags =
    WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED | WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT |
    WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED | WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA |
    WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID | WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID |
    WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE;

// Every certificate problem that WinHTTP can be told to let pass: the check goes on past them, as
// the Linux build's does, so that the answer is checked too, and names them itself.
constexpr DWORD kLetCertificatesPass =
    SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
    SECURITY_FLAG_IGNORE_CERT_DATE_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;

bool IsTlsError(DWORD error) {
  return CertificateFlagOf(error) != 0 || error == ERROR_WINHTTP_SECURE_FAILURE ||
         error == ERROR_WINHTTP_SECURE_CHANNEL_ERROR;
}

// A field of the answer as the server sent it; empty when it has none.
std::string HeaderBytes(HINTERNET request, DWORD level) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, level, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (!WinHttpQueryHeaders(request, level, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return {};
  value.resize(size / sizeof(wchar_t));
  return WireBytesFromWide(value);
}

unsigned StatusOf(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof status;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  return status;
}

CertContext ServerCertificate(HINTERNET request) {
  PCCERT_CONTEXT certificate = nullptr;
  DWORD size = sizeof certificate;
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate, &size))
    return nullptr;
  return CertContext(certificate);
}

std::string Joined(const std::vector<std::string>& sentences) {
  std::string text;
  for (const auto& sentence : sentences) text += (text.empty() ? "" : "; ") + sentence;
  return text;
}

class ProbeRun {
 public:
  ProbeRun(const ProbeSettings& settings, const std::string& target, ProbeResult& result)
      : settings_(settings), target_(target), result_(result) {}

  void Run() {
    start_ = Clock::now();
    if (settings_.caFile) caFile_ = LoadCaFile(*settings_.caFile);
    WinHttpExchange exchange(ExchangeTarget(), start_ + settings_.giveUpAfter);
    const bool sent = Send(exchange);
    // Once the request is on its way the handshake is done, whether or not the step that sends
    // it completes (some systems complete it only with the answer's header).
    if (Secure() && exchange.Sending()) result_.tls = Tls(exchange);
    if (!sent) return;
    result_.reached = Stage::Answer;
    Answer(exchange);
  }

 private:
  bool Secure() const { return settings_.url.scheme == "https"; }
  std::wstring Host() const { return WideFromUtf8(settings_.url.host); }

  WinHttpExchange::Target ExchangeTarget() const {
    WinHttpExchange::Target target;
    target.host = Host();
    target.port = settings_.url.port;
    target.secure = Secure();
    target.pathAndQuery = WideFromUtf8(target_);
    target.userAgent = WideFromUtf8(settings_.userAgent);
    target.extraHeaders = L"Connection: close\r\n";
    if (settings_.post) {
      target.method = L"POST";
      target.body = settings_.body;
      target.extraHeaders += L"Content-Type: " + WideFromUtf8(settings_.contentType) + L"\r\n";
    }
    return target;
  }

  // Connection, handshake and request. A handshake that fails for the certificate is made again
  // with every certificate problem let pass: WinHTTP names some problems (by the flags of its
  // callback, or by its error), but some systems (wine) report any of them as a failed handshake
  // alone, and the second one tells a certificate to look at from a handshake that cannot be made.
  bool Send(WinHttpExchange& exchange) {
    Step step = exchange.Send();
    Reached(exchange, ERROR_SUCCESS);
    if (step == Step::Completed) return true;
    if (step == Step::TimedOut) return TimedOut();
    DWORD error = exchange.LastError();
    if (Secure() && IsTlsError(error)) {
      reported_ = (exchange.SecureFailureFlags() | CertificateFlagOf(error)) & kCertificateFlags;
      exchange.IgnoreCertificateProblems(kLetCertificatesPass);
      step = exchange.Send();
      Reached(exchange, ERROR_SUCCESS);
      if (step == Step::Completed) return true;
      if (step == Step::TimedOut) return TimedOut();
      error = exchange.LastError();
      reported_ |= (exchange.SecureFailureFlags() | CertificateFlagOf(error)) & kCertificateFlags;
    }
    Reached(exchange, error);
    return Failed(error);
  }

  // The stage from what WinHTTP has said so far; an error of TLS means the connection was made.
  void Reached(const WinHttpExchange& exchange, DWORD error) {
    if (const auto address = exchange.ServerAddress())
      result_.connectedTo = Utf8FromWide(*address) + " port " + std::to_string(settings_.url.port);
    if (exchange.Sending())
      result_.reached = Stage::Request;
    else if (exchange.Connected())
      result_.reached = Secure() ? Stage::Tls : Stage::Request;
    else if (Secure() && (IsTlsError(error) || reported_ != 0))
      result_.reached = Stage::Tls;
  }

  bool Failed(DWORD error) {
    if (error == ERROR_WINHTTP_TIMEOUT) return TimedOut();
    result_.elapsed = Clock::now() - start_;
    if (result_.reached != Stage::Tls) {
      result_.failure = WinHttpErrorText(error);
    } else if (reported_ != 0) {
      // A problem that nothing lets pass (revoked, not a valid certificate): there is no
      // certificate to look at beyond WinHTTP's word.
      TlsOutcome outcome;
      outcome.problems = NameServerProblems(reported_, nullptr, caFile_.get(), Host());
      result_.failure = Joined(DescribeVerifyProblems(outcome, settings_.url.host));
    } else {
      result_.failure = DescribeHandshakeFailure(HandshakeFailureOf(error));
    }
    return false;
  }

  // WinHTTP gives one error for any handshake that cannot be made. One more, that takes TLS 1.0
  // and 1.1 too, tells a server that offers nothing newer, where this system still speaks them.
  HandshakeFailure HandshakeFailureOf(DWORD error) const {
    HandshakeFailure failure{NameHandshakeFailure(error), WinHttpErrorText(error)};
    if (failure.cause != HandshakeFailureCause::OldTlsOrNotTls) return failure;
    WinHttpExchange::Target older = ExchangeTarget();
    older.olderTls = true;
    try {
      WinHttpExchange exchange(older, start_ + settings_.giveUpAfter);
      exchange.IgnoreCertificateProblems(kLetCertificatesPass);
      if (exchange.Send() == Step::Completed || exchange.Sending())
        return {HandshakeFailureCause::OldTlsOnly,
                "a handshake with TLS 1.0 or 1.1 completes, one with TLS 1.2 or later fails: " +
                    failure.stackWords};
    } catch (const Error&) {
      // A system that takes no older version cannot tell; the first answer stands.
    }
    return failure;
  }

  bool TimedOut() {
    result_.elapsed = Clock::now() - start_;
    result_.timedOut = true;
    return false;
  }

  TlsOutcome Tls(const WinHttpExchange& exchange) const {
    TlsOutcome outcome;
    // WinHTTP names no version; it was told to take nothing older than TLS 1.2.
    outcome.version = "TLS 1.2 or later";
    const CertContext leaf = ServerCertificate(exchange.Request());
    if (leaf) {
      outcome.leaf = FactsOf(leaf.get());
      outcome.sentChain = SentChainOf(leaf.get());
    }
    outcome.problems = NameServerProblems(reported_, leaf.get(), caFile_.get(), Host());
    return outcome;
  }

  void Answer(WinHttpExchange& exchange) {
    const Step headers = exchange.ReceiveHeaders();
    if (headers == Step::TimedOut) {
      TimedOut();
      return;
    }
    if (headers == Step::Failed) {
      AnswerFailed(exchange.LastError());
      return;
    }
    const HINTERNET request = exchange.Request();
    const unsigned status = StatusOf(request);
    const std::string reason = HeaderBytes(request, WINHTTP_QUERY_STATUS_TEXT);
    const std::string location = HeaderBytes(request, WINHTTP_QUERY_LOCATION);
    const std::string contentEncoding = HeaderBytes(request, WINHTTP_QUERY_CONTENT_ENCODING);

    // One byte beyond the bound tells an answer that is too long.
    const std::size_t bound = settings_.answerLimits.bodyBytes;
    std::string body;
    for (;;) {
      const std::size_t before = body.size();
      const Step step = exchange.Read(body, bound + 1 - body.size());
      if (step == Step::TimedOut) {
        TimedOut();
        return;
      }
      if (step == Step::Failed) {
        AnswerFailed(exchange.LastError());
        return;
      }
      if (body.size() > bound) {
        result_.elapsed = Clock::now() - start_;
        result_.failure = AnswerTooLongCause(bound);
        return;
      }
      if (body.size() == before) break;
    }
    result_.elapsed = Clock::now() - start_;
    result_.status = status;
    result_.reason = wxlog::EscapeLogText(reason);
    result_.location = wxlog::EscapeLogText(location);
    result_.contentEncoding = wxlog::EscapeLogText(contentEncoding);
    result_.body = std::move(body);
    result_.reached = Stage::Done;
  }

  void AnswerFailed(DWORD error) {
    if (error == ERROR_WINHTTP_TIMEOUT) {
      TimedOut();
      return;
    }
    result_.elapsed = Clock::now() - start_;
    switch (error) {
      case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
        result_.failure = HeaderTooLargeCause(settings_.answerLimits.headerBytes);
        break;
      case ERROR_WINHTTP_CONNECTION_ERROR:
        result_.failure = ClosedTooSoonCause() + " (" + WinHttpErrorText(error) + ")";
        break;
      case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
        result_.failure =
            "the answer is not valid HTTP, or the server closed the connection without one (" +
            WinHttpErrorText(error) + "; Windows does not tell these apart)";
        break;
      default:
        result_.failure = WinHttpErrorText(error);
    }
  }

  const ProbeSettings& settings_;
  const std::string& target_;
  ProbeResult& result_;
  Clock::time_point start_;
  CertStore caFile_;
  DWORD reported_ = 0;  // WINHTTP_CALLBACK_STATUS_FLAG_* of the handshakes
};

}  // namespace

ProbeResult Probe(const ProbeSettings& settings, const std::string& target) {
  ProbeResult result;
  ProbeRun(settings, target, result).Run();
  return result;
}

}  // namespace host
