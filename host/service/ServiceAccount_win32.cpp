#include "host/service/ServiceAccount.h"

#include <windows.h>
// bcrypt.h needs windows.h's types.
#include <bcrypt.h>

#include <array>
#include <memory>
#include <type_traits>

#include "host/base/Error.h"
#include "host/base/WideText.h"
#include "wxtext/AsciiCase.h"

namespace host {
namespace {

constexpr DWORD kServiceSidAuthority = SECURITY_SERVICE_ID_BASE_RID;  // 80
constexpr std::size_t kSha1Bytes = 20;

struct AlgorithmClose {
  void operator()(BCRYPT_ALG_HANDLE algorithm) const { BCryptCloseAlgorithmProvider(algorithm, 0); }
};
using Algorithm = std::unique_ptr<std::remove_pointer_t<BCRYPT_ALG_HANDLE>, AlgorithmClose>;

struct HashClose {
  void operator()(BCRYPT_HASH_HANDLE hash) const { BCryptDestroyHash(hash); }
};
using Hash = std::unique_ptr<std::remove_pointer_t<BCRYPT_HASH_HANDLE>, HashClose>;

std::array<std::uint8_t, kSha1Bytes> Sha1(const void* data, std::size_t size) {
  BCRYPT_ALG_HANDLE opened = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA1_ALGORITHM, nullptr, 0)))
    throw Error("cannot hash a service name: SHA-1 is not available");
  const Algorithm algorithm(opened);
  BCRYPT_HASH_HANDLE created = nullptr;
  if (!BCRYPT_SUCCESS(BCryptCreateHash(algorithm.get(), &created, nullptr, 0, nullptr, 0, 0)))
    throw Error("cannot hash a service name");
  const Hash hash(created);
  std::array<std::uint8_t, kSha1Bytes> digest{};
  if (!BCRYPT_SUCCESS(BCryptHashData(hash.get(),
                                     static_cast<PUCHAR>(const_cast<void*>(data)),
                                     static_cast<ULONG>(size), 0)) ||
      !BCRYPT_SUCCESS(BCryptFinishHash(hash.get(), digest.data(), kSha1Bytes, 0)))
    throw Error("cannot hash a service name");
  return digest;
}

}  // namespace

std::wstring ServiceAccountName(const std::string& serviceName) {
  return L"NT SERVICE\\" + WideFromUtf8(serviceName);
}

std::vector<std::uint8_t> ServiceSid(const std::string& serviceName) {
  // Service names here are ASCII (ServiceName.h), whose upper case needs no locale.
  std::wstring upper = WideFromUtf8(serviceName);
  for (wchar_t& c : upper) c = wxtext::AsciiUpper(c);
  std::vector<std::uint8_t> utf16le;
  for (const wchar_t c : upper) {
    utf16le.push_back(static_cast<std::uint8_t>(c & 0xFF));
    utf16le.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  const auto digest = Sha1(utf16le.data(), utf16le.size());

  constexpr BYTE kSubAuthorities = 1 + kSha1Bytes / 4;
  std::vector<std::uint8_t> sid(GetSidLengthRequired(kSubAuthorities));
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  InitializeSid(sid.data(), &nt, kSubAuthorities);
  *GetSidSubAuthority(sid.data(), 0) = kServiceSidAuthority;
  for (DWORD i = 0; i < kSha1Bytes / 4; ++i) {
    const std::uint8_t* word = digest.data() + 4 * i;
    *GetSidSubAuthority(sid.data(), i + 1) =
        DWORD{word[0]} | DWORD{word[1]} << 8 | DWORD{word[2]} << 16 | DWORD{word[3]} << 24;
  }
  return sid;
}

}  // namespace host
