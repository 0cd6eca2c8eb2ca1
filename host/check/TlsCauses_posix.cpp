/*
 * Maps OpenSSL's verification error codes and SSL reason codes to the report's causes; a code with
 * no case becomes Other, and CertificateFailureWords gives OpenSSL's own text for it.
 */
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "host/check/TlsCauses.h"

namespace host {

CertificateCause NameCertificateFailure(long code) {
  switch (code) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return CertificateCause::Expired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return CertificateCause::NotYetValid;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      return CertificateCause::SelfSigned;
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return CertificateCause::UntrustedRoot;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
      return CertificateCause::IssuerNotFoundLocally;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
      return CertificateCause::IssuerNotFound;
    // A host name mismatch and an IP address mismatch are one cause for the report.
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return CertificateCause::WrongName;
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return CertificateCause::LeafIssuerNotFound;
    default:
      return CertificateCause::Other;
  }
}

// OpenSSL's fixed text for a verification code, shown for causes of kind Other.
std::string CertificateFailureWords(long code) { return X509_verify_cert_error_string(code); }

HandshakeFailureCause NameHandshakeFailure(long code) {
  switch (code) {
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
    case SSL_R_UNSUPPORTED_PROTOCOL:
    case SSL_R_NO_PROTOCOLS_AVAILABLE:
      return HandshakeFailureCause::OldTlsOnly;
    // Both codes arise when what came back does not read as a TLS record, as when the port speaks
    // plain HTTP.
    case SSL_R_WRONG_VERSION_NUMBER:
    case SSL_R_PACKET_LENGTH_TOO_LONG:
      return HandshakeFailureCause::NotTls;
    default:
      return HandshakeFailureCause::Other;
  }
}

}  // namespace host
