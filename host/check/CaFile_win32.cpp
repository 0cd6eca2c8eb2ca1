/*
 * Builds an in-memory Windows certificate store from a --ca-file. ReadBounded reads at most
 * kCheckMaxCaFileBytes, LoadCaFile scans the text for BEGIN/END blocks, and Decoded turns each
 * block into DER for the store. CheckCaFile loads and drops the store, so only the errors it
 * throws matter.
 */
#include "host/check/CaFile_win32.h"

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/Error.h"
#include "host/base/Limits.h"
#include "host/check/HttpProbe.h"

namespace host {
namespace {

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";

std::string ReadBounded(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw Error("it cannot be read");
  // One byte more than the limit is requested, so a file of exactly kCheckMaxCaFileBytes passes
  // while a longer one leaves gcount at limit+1 and is refused.
  std::string text(kCheckMaxCaFileBytes + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (file.bad()) throw Error("it cannot be read");
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > kCheckMaxCaFileBytes)
    throw Error("it is larger than " + std::to_string(kCheckMaxCaFileBytes) + " bytes");
  return text;
}

// The usual two-call pattern: the first call only reports the size, the second fills the buffer.
// CRYPT_STRING_BASE64HEADER accepts the BEGIN/END lines, so the whole block is passed. A block
// Windows cannot decode yields an empty vector, which the caller skips.
std::vector<BYTE> Decoded(std::string_view pem) {
  DWORD size = 0;
  const DWORD length = static_cast<DWORD>(pem.size());
  if (!CryptStringToBinaryA(pem.data(), length, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                            nullptr))
    return {};
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.data(), length, CRYPT_STRING_BASE64HEADER, der.data(), &size,
                            nullptr, nullptr))
    return {};
  der.resize(size);
  return der;
}

}  // namespace

CertStore LoadCaFile(const std::filesystem::path& path) {
  const std::string text = ReadBounded(path);
  CertStore store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!store) throw Error("no certificate store could be made for it");
  std::size_t taken = 0;
  std::size_t at = 0;
  while ((at = text.find(kBegin, at)) != std::string::npos) {
    const std::size_t end = text.find(kEnd, at);
    // A BEGIN with no END after it ends the scan; blocks found before it are kept.
    if (end == std::string::npos) break;
    const std::vector<BYTE> der =
        Decoded(std::string_view(text).substr(at, end + kEnd.size() - at));
    // Blocks that do not decode or that the store refuses are skipped without error; only
    // certificates actually added count towards `taken`.
    if (!der.empty() && CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(),
                                                         static_cast<DWORD>(der.size()),
                                                         CERT_STORE_ADD_ALWAYS, nullptr))
      ++taken;
    at = end + kEnd.size();
  }
  if (taken == 0) throw Error("it holds no certificate in PEM form that Windows takes");
  return store;
}

void CheckCaFile(const std::filesystem::path& caFile) { LoadCaFile(caFile); }

}  // namespace host
