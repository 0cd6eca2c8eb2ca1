/*
 * Maps WinHTTP error codes to report text and to certificate-problem flags, each by a linear
 * search of a fixed table. WinHttpErrorText returns the table's words with the number appended, or
 * the number alone for an error the table lacks. CertificateFlagOf returns the matching
 * WINHTTP_CALLBACK_STATUS_FLAG_* value, or 0.
 */
#include "host/check/WinHttpErrors_win32.h"

#include <winhttp.h>

#include <array>
#include <utility>

namespace host {
namespace {

// One row of kWords: an error code and the plain words the report gives for it.
struct ErrorWords {
  DWORD error;
  const char* words;
};

// The errors a check meets, in plain words; WinHTTP's own messages are not in every system's
// message tables.
constexpr std::array<ErrorWords, 14> kWords{{
    {ERROR_WINHTTP_CANNOT_CONNECT,
     "the connection was refused, or no route leads to the server (Windows does not tell these "
     "apart)"},
    {ERROR_WINHTTP_NAME_NOT_RESOLVED, "the name does not resolve"},
    {ERROR_WINHTTP_TIMEOUT, "timed out"},
    {ERROR_WINHTTP_CONNECTION_ERROR, "the connection was reset or closed"},
    {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "the answer is not valid HTTP"},
    {ERROR_WINHTTP_HEADER_SIZE_OVERFLOW, "the answer's header is too large"},
    {ERROR_WINHTTP_CHUNKED_ENCODING_HEADER_SIZE_OVERFLOW,
     "the answer's chunk framing is too large"},
    {ERROR_WINHTTP_OPERATION_CANCELLED, "the request was cancelled"},
    {ERROR_WINHTTP_SECURE_FAILURE, "the server's certificate or the TLS handshake failed"},
    {ERROR_WINHTTP_SECURE_CHANNEL_ERROR, "the TLS handshake failed"},
    {ERROR_WINHTTP_SECURE_INVALID_CERT, "the certificate is not valid"},
    {ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE, "the certificate is not meant for a TLS server"},
    {ERROR_WINHTTP_SECURE_CERT_REV_FAILED, "the certificate's revocation could not be looked up"},
    {ERROR_WINHTTP_SECURE_CERT_REVOKED, "the certificate has been revoked"},
}};

// Pairs each ERROR_WINHTTP_SECURE_* error that names a single certificate problem with the flag a
// secure-failure callback would carry for it; errors absent here, such as
// ERROR_WINHTTP_SECURE_FAILURE, give 0.
constexpr std::array<std::pair<DWORD, DWORD>, 7> kCertificateFlags{{
    {ERROR_WINHTTP_SECURE_CERT_DATE_INVALID, WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID},
    {ERROR_WINHTTP_SECURE_CERT_CN_INVALID, WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID},
    {ERROR_WINHTTP_SECURE_INVALID_CA, WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA},
    {ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE, WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE},
    {ERROR_WINHTTP_SECURE_INVALID_CERT, WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT},
    {ERROR_WINHTTP_SECURE_CERT_REVOKED, WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED},
    {ERROR_WINHTTP_SECURE_CERT_REV_FAILED, WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED},
}};

}  // namespace

std::string WinHttpErrorText(DWORD error) {
  const std::string number = "WinHTTP error " + std::to_string(error);
  for (const auto& [known, words] : kWords)
    if (known == error) return std::string(words) + " (" + number + ")";
  return number;
}

DWORD CertificateFlagOf(DWORD error) {
  for (const auto& [known, flag] : kCertificateFlags)
    if (known == error) return flag;
  // An error not in the table sets no flag bit.
  return 0;
}

}  // namespace host
