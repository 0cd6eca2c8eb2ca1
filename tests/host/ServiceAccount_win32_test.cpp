// The SID of a service's account, derived from its name as Windows derives it.
#include "host/service/ServiceAccount.h"

#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Turns SID bytes into their "S-1-..." text, or "no SID" when the system cannot read the bytes as
// a SID, so a bad result shows up as a plain mismatch. The narrowing copy works because SID text
// holds only ASCII digits, dashes and "S".
std::string SidText(const std::vector<std::uint8_t>& sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(const_cast<std::uint8_t*>(sid.data()), &text)) return "no SID";
  const std::wstring wide(text);
  // ConvertSidToStringSidW allocates the text with LocalAlloc, so it must be released with
  // LocalFree once it has been copied.
  LocalFree(text);
  return std::string(wide.begin(), wide.end());
}

TEST(ServiceAccount, TheSidWindowsGivesTheServiceOfThatName) {
  // Windows's own service accounts, as `sc showsid` prints them.
  EXPECT_EQ(SidText(host::ServiceSid("TrustedInstaller")),
            "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464");
  // The all-lowercase name gives the same SID, so the letter case of a name never changes its
  // account.
  EXPECT_EQ(SidText(host::ServiceSid("trustedinstaller")),
            "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464");
  const std::vector<std::uint8_t> sid = host::ServiceSid("wxhost");
  EXPECT_TRUE(IsValidSid(const_cast<std::uint8_t*>(sid.data())));
  // The vector is exactly as long as the SID inside it, with no spare bytes after it.
  EXPECT_EQ(sid.size(), GetLengthSid(const_cast<std::uint8_t*>(sid.data())));
  EXPECT_TRUE(SidText(sid).starts_with("S-1-5-80-")) << SidText(sid);
  EXPECT_EQ(host::ServiceSid("WXHOST"), sid);
  EXPECT_NE(host::ServiceSid("wx-b"), sid);
  // The account is the name as given, after the "NT SERVICE\" domain.
  EXPECT_EQ(host::ServiceAccountName("wx-b"), L"NT SERVICE\\wx-b");
}

}  // namespace
