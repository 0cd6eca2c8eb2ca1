#include "wx/uWxApi.h"

#include <algorithm>
#include <array>
#include <string>

#include "os/OsServices.h"
#include "platform/Log.h"
#include "platform/ModuleFiles.h"
#include "rtl/Classes.h"
#include "rtl/IniFiles.h"
#include "rtl/NeverDestroyed.h"
#include "rtl/TextConversion.h"
#include "wx/Crypt.SHA1.h"
#include "wx/FailedSignature.h"

namespace wx {
namespace {

// Made on first use: the module's load step runs before file-scope objects of other files are
// constructed. Never destroyed: the unload step, which clears it, may run after the exit
// handlers.
rtl::String& Token() {
  static rtl::NeverDestroyed<rtl::String> token;
  return *token;
}

}  // namespace

const rtl::String& WxToken() { return Token(); }
void SetWxToken(rtl::String value) { Token() = std::move(value); }

TWxApi::TWxApi() { FileMustExist = false; }

bool SignatureMatches(const rtl::String& digest, const rtl::String& signature) {
  // Every character of the digest is looked at whatever the signature holds.
  unsigned difference = digest.size() != signature.size() ? 1u : 0u;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const char16_t received = i < signature.size() ? signature[i] : char16_t(0);
    difference |= static_cast<unsigned>(digest[i] ^ received);
  }
  return difference == 0;
}

rtl::String VerificationDigest(rtl::String timestamp, rtl::String nonce) {
  if (WxToken().empty()) return {};
  rtl::TStringList parts;
  parts.SetCapacity(3);
  parts.Add(WxToken());
  parts.Add(std::move(timestamp));
  parts.Add(std::move(nonce));
  parts.Sort();
  rtl::String joined;
  joined.reserve(parts[0].size() + parts[1].size() + parts[2].size());
  joined.append(parts[0]).append(parts[1]).append(parts[2]);
  return SHA1Hex(os::ToSystemCodePage(joined));
}

rtl::String PlatformDigest(std::string_view timestamp, std::string_view nonce) {
  if (WxToken().empty()) return {};
  std::array<std::string, 3> parts = {rtl::Utf8Encode(WxToken()), std::string(timestamp),
                                      std::string(nonce)};
  std::sort(parts.begin(), parts.end());
  return SHA1Hex(parts[0] + parts[1] + parts[2]);
}

bool TWxApi::Execute(platform::THttpRequest& /*aRequest*/, platform::THttpReply& aReply,
                     const rtl::String& /*aPathname*/, platform::TIWApplication& aSession,
                     rtl::TStrings& aParams) {
  const rtl::String signature = aParams.Values(u"signature");
  rtl::String timestamp = aParams.Values(u"timestamp");
  rtl::String nonce = aParams.Values(u"nonce");
  const rtl::String echostr = aParams.Values(u"echostr");

  const rtl::String digest = VerificationDigest(std::move(timestamp), std::move(nonce));
  const bool signed_ = !digest.empty() && SignatureMatches(digest, signature);
  // A request that carries a signature is meant to verify: say why it did not. Requests without
  // one (a browser opening the address) are no one's failed check and log nothing.
  if (!signed_ && aParams.IndexOfName(u"signature") >= 0)
    platform::LogWarning(DescribeFailedSignature(
        {signature, aParams.Values(u"timestamp"), aParams.Values(u"nonce")}, digest,
        std::chrono::system_clock::now()));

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
  if (WxToken().empty())
    platform::LogError("no verification token is configured (app.cfg beside the module, section "
                       "[WX], key Token): every request to wxapi.php gets the notice");
}

void Finalization() {
  // Give the memory back too, not only the length.
  rtl::String().swap(Token());
}

}  // namespace uWxApiUnit

}  // namespace wx
