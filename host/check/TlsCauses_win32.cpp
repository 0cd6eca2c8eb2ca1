/*
 * Maps WinHTTP's secure-failure flags and handshake errors to the report's causes. `code` is taken
 * as one flag: a value with several bits set matches no case and becomes Other. The flags are
 * coarser than OpenSSL's codes, so a date problem does not say which end, and an untrusted
 * authority does not say whether it is self-signed.
 */
#include <windows.h>
#include <winhttp.h>

#include "host/check/TlsCauses.h"
#include "host/check/WinHttpErrors_win32.h"

namespace host {

CertificateCause NameCertificateFailure(long code) {
  switch (static_cast<DWORD>(code)) {
    case WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID:
      return CertificateCause::ExpiredOrNotYetValid;
    case WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA:
      return CertificateCause::UntrustedOrSelfSigned;
    case WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID:
      return CertificateCause::WrongName;
    case WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED:
      return CertificateCause::Revoked;
    default:
      return CertificateCause::Other;
  }
}

std::string CertificateFailureWords(long code) {
  switch (static_cast<DWORD>(code)) {
    case WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE:
      return "not meant for a TLS server (its key usage)";
    case WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT:
      return "not a valid certificate";
    case WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED:
      return "its revocation could not be looked up";
    case WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR:
      return "the secure channel failed";
    default:
      // Any other flag is shown by its number in decimal.
      return "certificate problem " + std::to_string(code);
  }
}

// Only these two errors map to the combined cause; any other code is Other.
HandshakeFailureCause NameHandshakeFailure(long code) {
  // WinHTTP gives one error for any handshake that fails before a certificate is seen.
  return static_cast<DWORD>(code) == ERROR_WINHTTP_SECURE_CHANNEL_ERROR ||
                 static_cast<DWORD>(code) == ERROR_WINHTTP_SECURE_FAILURE
             ? HandshakeFailureCause::OldTlsOrNotTls
             : HandshakeFailureCause::Other;
}

}  // namespace host
