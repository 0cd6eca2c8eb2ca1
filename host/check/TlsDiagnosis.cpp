/*
 * Turns the problems a TLS check found into report sentences. DescribeVerifyProblems walks
 * outcome.problems in order, drops repeats and follow-on chain problems, and has Describe word
 * each remaining one with the facts of its certificate. DescribeHandshakeFailure words a handshake
 * that failed before any certificate. Causes of kind Other fall back on the stack's own words, so
 * every problem that is kept yields a sentence.
 */
#include "host/check/TlsDiagnosis.h"

#include <set>
#include <tuple>

namespace host {
namespace {

// Comma-separated names; an empty list reads "no name".
std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : ", ") + item;
  return text.empty() ? "no name" : text;
}

std::string IncompleteChain(const CertificateFacts& cert, const TlsOutcome& outcome) {
  // The last certificate the server sent is the one whose issuer is missing; with no sent chain
  // recorded, the problem's own certificate is used. Example: a server sending only its own
  // certificate reads "sends 1 certificate(s), ending with" its subject, "issued by" its issuer.
  const CertificateFacts& last = outcome.sentChain.empty() ? cert : outcome.sentChain.back();
  return "incomplete chain or untrusted authority: the server sends " +
         std::to_string(outcome.sentChain.size()) + " certificate(s), ending with " +
         last.subject + ", issued by " + last.issuer +
         ", which it does not send and which is not a trusted authority here: serve the "
         "full chain with the intermediate certificates (e.g. fullchain.pem, not cert.pem), "
         "or, for an authority of your own, name its certificate with --ca-file";
}

std::string Describe(const VerifyProblem& problem, const TlsOutcome& outcome, std::string_view host) {
  const CertificateFacts& cert = problem.certificate;
  // Depth 0 is the server's certificate; any other depth names the authority by its subject.
  const std::string which = problem.depth == 0 ? "the server's certificate"
                                               : "the authority certificate " + cert.subject;
  switch (problem.cause) {
    case CertificateCause::Expired:
      return "expired: " + which + " expired on " + cert.notAfter;
    case CertificateCause::NotYetValid:
      return "not yet valid: " + which + " is valid from " + cert.notBefore +
             " (or this machine's clock is wrong)";
    case CertificateCause::ExpiredOrNotYetValid:
      return "expired or not yet valid: " + which +
             " is outside the dates it is valid for, and the system does not say which end (or "
             "this machine's clock is wrong)";
    case CertificateCause::SelfSigned:
      return "self-signed: the server's certificate (" + cert.subject +
             ") is signed by itself, not by an authority that clients trust; get one from a "
             "certificate authority (e.g. Let's Encrypt)";
    case CertificateCause::UntrustedRoot:
      return "untrusted root: the chain ends in " + cert.subject +
             ", a self-signed authority that is not trusted here";
    case CertificateCause::UntrustedOrSelfSigned:
      return "self-signed or untrusted root: the server's certificate is not issued by an "
             "authority trusted here, and the system does not say whether it is signed by itself "
             "or by an authority of its own; get one from a certificate authority (e.g. Let's "
             "Encrypt), or, for an authority of your own, name its certificate with --ca-file";
    case CertificateCause::IssuerNotFoundLocally:
    case CertificateCause::IssuerNotFound:
      return IncompleteChain(cert, outcome);
    case CertificateCause::WrongName:
      // The names come from the leaf in the outcome, not from the problem's certificate.
      return "wrong name: the certificate is for " + Joined(outcome.leaf.names) + ", not " +
             std::string(host);
    case CertificateCause::LeafIssuerNotFound:
      return "incomplete chain: the server's certificate was issued by " + cert.issuer +
             ", which the server does not send and which is not a trusted authority here";
    case CertificateCause::Revoked:
      return "revoked: " + which + " has been revoked by its issuer";
    case CertificateCause::Other:
      break;
  }
  // Other falls through to the stack's words with the certificate, e.g. "not a valid certificate
  // (the server's certificate)".
  return problem.stackWords + " (" + which + ")";
}

}  // namespace

std::vector<std::string> DescribeVerifyProblems(const TlsOutcome& outcome, std::string_view host) {
  std::vector<std::string> sentences;
  // A problem repeated with the same cause, depth and words is described once; the same cause at
  // another depth is not a repeat.
  std::set<std::tuple<CertificateCause, int, std::string>> seen;
  bool chainEndNamed = false;
  for (const VerifyProblem& problem : outcome.problems) {
    if (!seen.insert({problem.cause, problem.depth, problem.stackWords}).second) continue;
    // A chain that stops short also fails to verify its last certificate's signature, and a
    // self-signed certificate fails to reach a trusted root: the first sentence says all of that.
    if (chainEndNamed && (problem.cause == CertificateCause::LeafIssuerNotFound ||
                          problem.cause == CertificateCause::IssuerNotFoundLocally))
      continue;
    sentences.push_back(Describe(problem, outcome, host));
    // Set by the first self-signed or missing-issuer sentence; later missing-issuer problems are
    // then dropped. Example: IssuerNotFoundLocally at depth 1, then LeafIssuerNotFound at depth 0,
    // give a single sentence.
    chainEndNamed = chainEndNamed || problem.cause == CertificateCause::SelfSigned ||
                    problem.cause == CertificateCause::IssuerNotFoundLocally ||
                    problem.cause == CertificateCause::IssuerNotFound;
  }
  return sentences;
}

std::string DescribeHandshakeFailure(const HandshakeFailure& failure) {
  switch (failure.cause) {
    case HandshakeFailureCause::OldTlsOnly:
      return "no TLS 1.2 or later: the server offers only older TLS versions, which the "
             "platform does not accept (" + failure.stackWords + ")";
    case HandshakeFailureCause::NotTls:
      return "no TLS on this port: the server answered something else, perhaps plain HTTP (" +
             failure.stackWords + ")";
    case HandshakeFailureCause::OldTlsOrNotTls:
      return "no TLS 1.2 or later, or no TLS on this port: the handshake failed, and the system "
             "does not say whether the server offers only older TLS versions (which the platform "
             "does not accept) or answers something else, perhaps plain HTTP (" +
             failure.stackWords + ")";
    case HandshakeFailureCause::Other:
      break;
  }
  // Other shows the stack's words alone.
  return "the TLS handshake failed: " + failure.stackWords;
}

}  // namespace host
