#include "wx/uWxApi.h"

#include <algorithm>
#include <array>
#include <string>

#include "os/OsServices.h"
#include "platform/Log.h"
#include "platform/ModuleFiles.h"
#include "rtl/Classes.h"
#include "rtl/IniFiles.h"
#include "rtlbase/NeverDestroyed.h"
#include "rtlbase/TextConversion.h"
#include "wx/Crypt.SHA1.h"
#include "wx/FailedSignature.h"
#include "wxpacket/PlatformToken.h"
#include "wxpacket/VerificationNotice.h"

namespace wx {
namespace {

// Made on first use: the module's load step runs before file-scope objects of other files are
// constructed. Never destroyed: the unload step, which clears it, may run after the exit
// handlers.
rtl::String& Token() {
  static rtl::NeverDestroyed<rtl::String> token;
  return *token;
}

// Whether `text`, characters of the Basic Multilingual Plane, is `utf8` in UTF-8.
constexpr bool SameText(std::u16string_view text, std::string_view utf8) {
  std::size_t at = 0;
  const auto next = [&](unsigned byte) {
    return at < utf8.size() && static_cast<unsigned char>(utf8[at++]) == byte;
  };
  for (const char16_t unit : text) {
    const bool same = unit < 0x80    ? next(unit)
                      : unit < 0x800 ? next(0xC0 | (unit >> 6)) && next(0x80 | (unit & 0x3F))
                                     : next(0xE0 | (unit >> 12)) &&
                                           next(0x80 | ((unit >> 6) & 0x3F)) &&
                                           next(0x80 | (unit & 0x3F));
    if (!same) return false;
  }
  return at == utf8.size();
}

// wxhost check recognises the interface by this notice.
static_assert(SameText(kNotice, wxpacket::kVerificationNotice));

}  // namespace

const rtl::String& WxToken() { return Token(); }
void SetWxToken(rtl::String value) { Token() = std::move(value); }

TWxApi::TWxApi() { FileMustExist = false; }

bool SignatureMatches(std::u16string_view digest, std::u16string_view signature) {
  // Every character of the digest is looked at whatever the signature holds.
  unsigned difference = digest.size() != signature.size() ? 1u : 0u;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const char16_t received = i < signature.size() ? signature[i] : char16_t(0);
    difference |= static_cast<unsigned>(digest[i] ^ received);
  }
  return difference == 0;
}

namespace {

// Joined texts up to this length are converted and digested on the stack.
constexpr std::size_t kJoinedOnStack = 256;

// The signature the platform makes: SHA-1 over the token, the timestamp and the nonce sorted as
// a string list sorts them (CompareStrings: the locale's comparison ignoring case) and joined,
// in the system's 8-bit code page.
TSHA1Hex SignatureOf(std::u16string_view token, std::u16string_view timestamp, std::u16string_view nonce) {
  std::u16string_view parts[3] = {token, timestamp, nonce};
  rtl::QuickSortItems(parts, 0, 2, [](std::u16string_view a, std::u16string_view b) {
    return os::CompareTextIgnoreCase(a, b);
  });
  const std::size_t length = parts[0].size() + parts[1].size() + parts[2].size();
  if (length <= kJoinedOnStack && os::SystemCodePageKeeps(parts[0]) && os::SystemCodePageKeeps(parts[1]) &&
      os::SystemCodePageKeeps(parts[2])) {
    char bytes[kJoinedOnStack];
    char* end = bytes;
    for (const auto part : parts)
      for (const char16_t unit : part) *end++ = static_cast<char>(unit);
    return DigestToHexArray(SHA1Digest(std::string_view(bytes, static_cast<std::size_t>(end - bytes))));
  }
  rtl::String joined;
  joined.reserve(length);
  joined.append(parts[0]).append(parts[1]).append(parts[2]);
  return DigestToHexArray(SHA1Digest(os::ToSystemCodePage(joined)));
}

}  // namespace

rtl::String LocaleOrderDigest(rtl::String timestamp, rtl::String nonce) {
  if (WxToken().empty()) return {};
  const TSHA1Hex digest = SignatureOf(WxToken(), timestamp, nonce);
  return rtl::String(digest.begin(), digest.end());
}

rtl::String ByteOrderDigest(std::string_view timestamp, std::string_view nonce) {
  if (WxToken().empty()) return {};
  std::array<std::string, 3> parts = {rtl::Utf8Encode(WxToken()), std::string(timestamp),
                                      std::string(nonce)};
  std::sort(parts.begin(), parts.end());
  return SHA1Hex(parts[0] + parts[1] + parts[2]);
}

bool TWxApi::Execute(platform::THttpRequest& aRequest, platform::THttpReply& aReply,
                     const rtl::String& /*aPathname*/, platform::TIWApplication& aSession,
                     rtl::TStrings& aParams) {
  // Views into the parameter lines, which stay as they are while the handler runs. No two of
  // the names compare equal in any locale with a sense of letters, which is worked out once.
  static constexpr std::array<std::u16string_view, 4> kNames = {u"signature", u"timestamp",
                                                                u"nonce", u"echostr"};
  static const bool distinct = [&] {
    for (std::size_t i = 0; i < kNames.size(); ++i)
      for (std::size_t j = i + 1; j < kNames.size(); ++j)
        if (aParams.CompareStrings(kNames[i], kNames[j]) == 0) return false;
    return true;
  }();
  std::array<std::u16string_view, kNames.size()> values;
  aParams.ValuesOf(kNames, distinct, values);
  const auto [signature, timestamp, nonce, echostr] = values;

  bool signed_ = false;
  TSHA1Hex digest{};
  const bool hasToken = !WxToken().empty();
  if (hasToken) {
    digest = SignatureOf(WxToken(), timestamp, nonce);
    signed_ = SignatureMatches(std::u16string_view(digest.data(), digest.size()), signature);
  }
  // A request that carries a signature is meant to verify: say why it did not. Requests without
  // one (a browser opening the address) are no one's failed check and log nothing.
  if (!signed_ && aParams.IndexOfName(u"signature") >= 0) {
    if (IsCheckProbe(aRequest.UserAgent()))
      platform::Log(platform::Level::Info, kCheckProbeRefused);
    else
      platform::LogWarning(DescribeFailedSignature(
          {rtl::String(signature), rtl::String(timestamp), rtl::String(nonce)},
          hasToken ? rtl::String(digest.begin(), digest.end()) : rtl::String(),
          std::chrono::system_clock::now()));
  }

  if (signed_) {
    // The signature does not cover echostr, so a signed URL seen anywhere could echo any text:
    // send it as plain text that no browser runs as a page of this site.
    aReply.SetContentType("text/plain; charset=UTF-8");
    aReply.SetHeader("X-Content-Type-Options", "nosniff");
    aReply.WriteString(echostr);
  } else {
    aReply.WriteString(kNotice);
  }
  aSession.Terminate();
  return true;
}

namespace uWxApiUnit {

void Initialization() {
  rtl::TIniFile settings(platform::SettingsFilePath());
  SetWxToken(settings.ReadString(u"WX", u"Token", u""));
  if (WxToken().empty()) {
    platform::LogError("no verification token is configured (app.cfg beside the module, section "
                       "[WX], key Token): every request to wxapi.php gets the notice");
    return;
  }
  // The server answers with any token, but the console would refuse to save this one, so the
  // platform's check could never be set up with it.
  const wxpacket::TokenFault fault = wxpacket::PlatformTokenFault(rtl::Utf8Encode(WxToken()));
  if (fault != wxpacket::TokenFault::None)
    platform::LogWarning(
        "the token of app.cfg beside the module (section [WX], key Token) is not "
        "one the platform's console takes: " +
        wxpacket::DescribeTokenFault(fault) +
        "; give the console and app.cfg the same token of letters and digits");
}

void Finalization() {
  // Give the memory back too, not only the length.
  rtl::String().swap(Token());
}

}  // namespace uWxApiUnit

}  // namespace wx
