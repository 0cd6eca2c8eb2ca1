// A TLS stack's own codes named in the report's terms (TlsDiagnosis.h). Each stack has its codes:
// with OpenSSL (TlsCauses_posix.cpp) a failed step of verification is an X509_V_ERR_* value and a
// failed handshake the reason of an SSL error; with WinHTTP (TlsCauses_win32.cpp) a certificate
// problem is one of the flags of WINHTTP_CALLBACK_STATUS_SECURE_FAILURE and a failed handshake an
// ERROR_WINHTTP_* value.
#pragma once

#include <string>

#include "host/check/TlsDiagnosis.h"

namespace host {

CertificateCause NameCertificateFailure(long code);

// What the stack calls the failure, for the causes that have no name of their own.
std::string CertificateFailureWords(long code);

HandshakeFailureCause NameHandshakeFailure(long code);

}  // namespace host
