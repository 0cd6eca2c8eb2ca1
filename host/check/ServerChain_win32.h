// The certificate problems of an https answer on Windows, named in the report's terms. The
// certificate store verifies the server's certificate as WinHTTP does: the chain it builds to a
// trusted authority (an untrusted root that is one of --ca-file's authorities is trusted), the
// SSL policy's check of the name, each certificate's dates and revocation. That names the
// problem precisely: which certificate is out of its dates and at which end, whether an untrusted
// one is self-signed, issued by an untrusted root or by an authority that was not sent. What
// WinHTTP itself reported (WINHTTP_CALLBACK_STATUS_FLAG_*) is named too, in less detail where
// there is no certificate to look at.
#pragma once

// <wincrypt.h> needs the types of <windows.h>.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <string>
#include <vector>

#include "host/check/TlsDiagnosis.h"

namespace host {

// `leaf` may be null (the stack gave no certificate), `caFile` too (none given); `host` is the
// name (or address) the certificate must hold.
std::vector<VerifyProblem> NameServerProblems(DWORD reportedFlags, PCCERT_CONTEXT leaf,
                                              HCERTSTORE caFile, const std::wstring& host);

}  // namespace host
