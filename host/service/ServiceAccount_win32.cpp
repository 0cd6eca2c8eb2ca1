/*
 * Builds a service's virtual account name, and its SID without asking the system: the name is
 * upper-cased, laid out as UTF-16LE bytes and hashed with SHA-1. The SID has the NT authority,
 * then the service base RID, then the digest's 32-bit words.
 */
#include "host/service/ServiceAccount.h"

#include <windows.h>

#include <array>
#include <string_view>

#include "host/base/Error.h"
#include "host/base/WideText.h"
#include "host/message/Sha1.h"
#include "wxtext/AsciiCase.h"

namespace host {
namespace {

constexpr DWORD kServiceSidAuthority = SECURITY_SERVICE_ID_BASE_RID;  // 80
constexpr std::size_t kSha1Bytes = message::kSha1DigestBytes;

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
    // Low byte first, whatever wchar_t's width: 'A' (0x41) becomes 41 00.
    utf16le.push_back(static_cast<std::uint8_t>(c & 0xFF));
    utf16le.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  const auto digest = message::Sha1(
      std::string_view(reinterpret_cast<const char*>(utf16le.data()), utf16le.size()));

  // One sub-authority for the base RID plus one per 4 digest bytes: 1 + 20/4 = 6.
  constexpr BYTE kSubAuthorities = 1 + kSha1Bytes / 4;
  std::vector<std::uint8_t> sid(GetSidLengthRequired(kSubAuthorities));
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  InitializeSid(sid.data(), &nt, kSubAuthorities);
  *GetSidSubAuthority(sid.data(), 0) = kServiceSidAuthority;
  for (DWORD i = 0; i < kSha1Bytes / 4; ++i) {
    // Read little-endian: digest bytes 01 02 03 04 give 0x04030201.
    const std::uint8_t* word = digest.data() + 4 * i;
    *GetSidSubAuthority(sid.data(), i + 1) =
        DWORD{word[0]} | DWORD{word[1]} << 8 | DWORD{word[2]} << 16 | DWORD{word[3]} << 24;
  }
  return sid;
}

}  // namespace host
