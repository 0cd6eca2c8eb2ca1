// A certificate of the server as the report shows it (TlsDiagnosis.h), read from Windows'
// certificate context, in the same form as the Linux build reads it from OpenSSL's: the subject
// and issuer as OpenSSL writes RFC 2253, the names and dates alike.
#pragma once

// <wincrypt.h> needs the types of <windows.h>.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <vector>

#include "host/check/TlsDiagnosis.h"

namespace host {

CertificateFacts FactsOf(PCCERT_CONTEXT certificate);

// The certificates the server sent (the store of its certificate's context): its own first, then
// the issuer of each among them in turn, then any others.
std::vector<CertificateFacts> SentChainOf(PCCERT_CONTEXT leaf);

}  // namespace host
