// The verification handler: answers the check that the messaging platform makes of an
// interface address before it accepts it.
#pragma once

#include <string_view>

#include "platform/ContentBase.h"
#include "rtlbase/SysUtils.h"

namespace wx {

// The notice that every caller gets whose request is not correctly signed.
inline constexpr char16_t kNotice[] =
    u"\u5982\u679c\u770b\u5230\u8fd9\u4e2a\u63d0\u793a\u8bf4\u660e\u6b64\u94fe\u63a5\u5730\u5740"
    u"\u53ef\u4f5c\u4e3a\u5fae\u4fe1\u63a5\u53e3\u5730\u5740\u4f7f\u7528\u3002";

// The token shared with the messaging platform: a setting of the deployment ("app.cfg",
// section "WX", key "Token"), read when the module loads. Empty when none is configured, and
// then no signature matches. Written only while the module loads and unloads.
const rtl::String& WxToken();
void SetWxToken(rtl::String token);

// The signature that a correctly signed request carries for this timestamp and nonce, as the
// handler computes it: the token, the timestamp and the nonce sorted in the user's locale's order,
// as the string list sorts, joined, converted to the 8-bit code page, SHA-1 as 40 hex characters.
// Empty when no token is configured.
rtl::String LocaleOrderDigest(rtl::String timestamp, rtl::String nonce);

// The signature as the messaging platform makes it: the token in UTF-8, the timestamp and the
// nonce sorted in plain byte order, joined, SHA-1 as 40 hex characters. Empty when no token is
// configured. For a token of ASCII letters and digits with digit-only timestamp and nonce both
// orders agree; for others the platform's order is the one a deployment must match.
rtl::String ByteOrderDigest(std::string_view timestamp, std::string_view nonce);

class TWxApi : public platform::TContentBase {
 public:
  TWxApi();

  bool Execute(platform::THttpRequest& aRequest, platform::THttpReply& aReply,
               const rtl::String& aPathname, platform::TIWApplication& aSession,
               rtl::TStrings& aParams) override;
};

// Compares a computed digest with a received signature in time that does not depend on where
// they differ, so a signature cannot be found one character at a time.
bool SignatureMatches(std::u16string_view digest, std::u16string_view signature);

namespace uWxApiUnit {
void Initialization();
void Finalization();
}  // namespace uWxApiUnit

}  // namespace wx
