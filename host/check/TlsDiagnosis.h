// What the TLS handshake with an interface address showed, and each problem named as the operator
// needs to hear it: expired, not yet valid, self-signed, untrusted root, incomplete chain, wrong
// name, or a server without TLS 1.2.
#pragma once

#include <boost/system/error_code.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Its texts are fit to print: the subject and issuer as RFC 2253 writes them (OpenSSL escapes
// control characters and every byte beyond ASCII), the names escaped as the log escapes text from
// outside (platform::logging::EscapeLogText).
struct CertificateFacts {
  std::string subject;      // e.g. "CN=your.host"
  std::string issuer;
  std::vector<std::string> names;  // DNS names and IP addresses it is for (else its common name)
  std::string notBefore;    // "2025-01-31 12:00 UTC"
  std::string notAfter;
};

// One failed step of the certificate's verification (an OpenSSL X509_V_ERR_* code) and the
// certificate it concerns, `depth` 0 being the server's own.
struct VerifyProblem {
  int code = 0;
  int depth = 0;
  CertificateFacts certificate;
};

struct TlsOutcome {
  std::string version;  // e.g. "TLSv1.3"
  CertificateFacts leaf;
  std::vector<CertificateFacts> sentChain;  // as the server sent it, its own certificate first
  std::vector<VerifyProblem> problems;      // in the order found; empty when it verified
};

// One sentence per distinct problem; the host is the one the certificate must name.
std::vector<std::string> DescribeVerifyProblems(const TlsOutcome& outcome, std::string_view host);

// A handshake that could not be completed at all, e.g. no TLS 1.2 or later, or no TLS on the port.
std::string DescribeHandshakeFailure(const boost::system::error_code& error);

}  // namespace host
