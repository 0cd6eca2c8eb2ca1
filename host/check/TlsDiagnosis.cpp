#include "host/check/TlsDiagnosis.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/ssl/error.hpp>
#include <set>

namespace host {
namespace {

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : ", ") + item;
  return text.empty() ? "no name" : text;
}

std::string Describe(const VerifyProblem& problem, const TlsOutcome& outcome, std::string_view host) {
  const CertificateFacts& cert = problem.certificate;
  const std::string which = problem.depth == 0 ? "the server's certificate"
                                               : "the authority certificate " + cert.subject;
  switch (problem.code) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "expired: " + which + " expired on " + cert.notAfter;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "not yet valid: " + which + " is valid from " + cert.notBefore +
             " (or this machine's clock is wrong)";
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      return "self-signed: the server's certificate (" + cert.subject +
             ") is signed by itself, not by an authority that clients trust; get one from a "
             "certificate authority (e.g. Let's Encrypt)";
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return "untrusted root: the chain ends in " + cert.subject +
             ", a self-signed authority that is not trusted here";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT: {
      const CertificateFacts& last =
          outcome.sentChain.empty() ? cert : outcome.sentChain.back();
      return "incomplete chain or untrusted authority: the server sends " +
             std::to_string(outcome.sentChain.size()) +
             " certificate(s), ending with " + last.subject + ", issued by " + last.issuer +
             ", which it does not send and which is not a trusted authority here: serve the "
             "full chain with the intermediate certificates (e.g. fullchain.pem, not cert.pem), "
             "or, for an authority of your own, name its certificate with --ca-file";
    }
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return "wrong name: the certificate is for " + Joined(outcome.leaf.names) + ", not " +
             std::string(host);
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return "incomplete chain: the server's certificate was issued by " + cert.issuer +
             ", which the server does not send and which is not a trusted authority here";
    default:
      return X509_verify_cert_error_string(problem.code) + (" (" + which + ")");
  }
}

}  // namespace

std::vector<std::string> DescribeVerifyProblems(const TlsOutcome& outcome, std::string_view host) {
  std::vector<std::string> sentences;
  std::set<std::pair<int, int>> seen;
  bool chainEndNamed = false;
  for (const VerifyProblem& problem : outcome.problems) {
    if (!seen.insert({problem.code, problem.depth}).second) continue;
    // A chain that stops short also fails to verify its last certificate's signature, and a
    // self-signed certificate fails to reach a trusted root: the first sentence says all of that.
    if (chainEndNamed && (problem.code == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE ||
                          problem.code == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY))
      continue;
    sentences.push_back(Describe(problem, outcome, host));
    chainEndNamed = chainEndNamed || problem.code == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT ||
                    problem.code == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY ||
                    problem.code == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT;
  }
  return sentences;
}

std::string DescribeHandshakeFailure(const boost::system::error_code& error) {
  if (error.category() == boost::asio::error::get_ssl_category()) {
    switch (ERR_GET_REASON(static_cast<unsigned long>(error.value()))) {
      case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
      case SSL_R_UNSUPPORTED_PROTOCOL:
      case SSL_R_NO_PROTOCOLS_AVAILABLE:
        return "no TLS 1.2 or later: the server offers only older TLS versions, which the "
               "platform does not accept (" + error.message() + ")";
      case SSL_R_WRONG_VERSION_NUMBER:
      case SSL_R_PACKET_LENGTH_TOO_LONG:
        return "no TLS on this port: the server answered something else, perhaps plain HTTP (" +
               error.message() + ")";
      default:
        break;
    }
  }
  return "the TLS handshake failed: " + error.message();
}

}  // namespace host
