// WinHTTP's errors in words for the report, and the certificate problems that its errors stand
// for where a system reports them through the error alone rather than through
// WINHTTP_CALLBACK_STATUS_SECURE_FAILURE (wine does).
#pragma once

#include <windows.h>

#include <string>

namespace host {

// "the connection was refused, or no route leads to the server (WinHTTP error 12029)".
std::string WinHttpErrorText(DWORD error);

// WINHTTP_CALLBACK_STATUS_FLAG_* for an ERROR_WINHTTP_SECURE_* error that names one certificate
// problem; 0 for any other error.
DWORD CertificateFlagOf(DWORD error);

}  // namespace host
