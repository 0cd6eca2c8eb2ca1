// What the TLS handshake with an interface address showed, and each problem named as the operator
// needs to hear it: expired, not yet valid, self-signed, untrusted root, incomplete chain, wrong
// name, revoked, or a server without TLS 1.2. The causes are the report's own: each TLS stack
// names its findings in these terms (TlsCauses.h), so that the sentences are the same on every
// system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

// Its texts are fit to print: the subject and issuer as RFC 2253 writes them (control characters
// and every byte beyond ASCII escaped as \XX), the names escaped as the log escapes text from
// outside (wxlog::EscapeLogText).
struct CertificateFacts {
  std::string subject;      // e.g. "CN=your.host"
  std::string issuer;
  std::vector<std::string> names;  // DNS names and IP addresses it is for (else its common name)
  std::string notBefore;    // "2025-01-31 12:00 UTC"
  std::string notAfter;
};

enum class CertificateCause {
  Expired,
  NotYetValid,
  // The stack says only that a date is wrong, and there is no certificate to look at.
  ExpiredOrNotYetValid,
  SelfSigned,             // the server's own certificate, signed by itself
  UntrustedRoot,          // the chain ends in a self-signed authority that is not trusted
  // The stack says only that the authority is not trusted, and there is no chain to look at.
  UntrustedOrSelfSigned,
  // The issuer of the last certificate of the chain is neither sent nor trusted; the second is
  // the same found on the way (an issuer that is known but not as a trusted one).
  IssuerNotFoundLocally,
  IssuerNotFound,
  // The server's own certificate names an issuer that is neither sent nor trusted.
  LeafIssuerNotFound,
  WrongName,
  Revoked,
  Other,                  // described in the stack's own words
};

// One failed step of the certificate's verification and the certificate it concerns, `depth` 0
// being the server's own.
struct VerifyProblem {
  CertificateCause cause = CertificateCause::Other;
  int depth = 0;
  CertificateFacts certificate;
  std::string stackWords;  // for Other: what the stack calls it
};

struct TlsOutcome {
  std::string version;  // e.g. "TLSv1.3"
  CertificateFacts leaf;
  std::vector<CertificateFacts> sentChain;  // as the server sent it, its own certificate first
  std::vector<VerifyProblem> problems;      // in the order found; empty when it verified
};

// One sentence per distinct problem; the host is the one the certificate must name.
std::vector<std::string> DescribeVerifyProblems(const TlsOutcome& outcome, std::string_view host);

enum class HandshakeFailureCause {
  OldTlsOnly,       // the server offers only versions before TLS 1.2
  NotTls,           // the server answered something that is not TLS
  // The stack tells neither of the two above from the other.
  OldTlsOrNotTls,
  Other,
};

// A handshake that could not be completed at all, e.g. no TLS 1.2 or later, or no TLS on the
// port; `stackWords` is what the TLS stack said.
struct HandshakeFailure {
  HandshakeFailureCause cause = HandshakeFailureCause::Other;
  std::string stackWords;
};

std::string DescribeHandshakeFailure(const HandshakeFailure& failure);

}  // namespace host
