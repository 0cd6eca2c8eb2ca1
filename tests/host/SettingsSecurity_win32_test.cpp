// Who may read app.cfg: the list it is given, and what the check finds in lists it meets.
#include "host/service/SettingsSecurity.h"

#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "host/service/ServiceAccount.h"

namespace {

// Widens byte by byte, which holds only for ASCII; SDDL and SID text are ASCII.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Each wide character is cut to one byte, which keeps the SDDL that the system writes here
// unchanged.
std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (const wchar_t c : text) narrow += static_cast<char>(c);
  return narrow;
}

// The SID text of a named service, spliced into the SDDL that the tests expect.
std::string ServiceSidText(const std::string& name) {
  const auto sid = host::ServiceSid(name);
  wchar_t* text = nullptr;
  ConvertSidToStringSidW(const_cast<std::uint8_t*>(sid.data()), &text);
  const std::wstring wide(text);
  LocalFree(text);
  return Narrow(wide);
}

TEST(SettingsSecurity, AdministratorsAndSystemInFullTheServiceToReadNothingInherited) {
  host::SettingsSecurity security({"wx-a"});
  wchar_t* text = nullptr;
  // Only the owner and the DACL are asked for, so the text has no group or SACL part to compare.
  ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
      security.Descriptor(), SDDL_REVISION_1,
      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr));
  const std::wstring sddl(text);
  LocalFree(text);
  // "BA" owns it; "P" marks the DACL protected, so nothing is inherited from the folder; SYSTEM
  // and Administrators get full file access and the service only read access, in that order.
  EXPECT_EQ(Narrow(sddl),
            "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;" + ServiceSidText("wx-a") + ")");
}

// Lists as SDDL ("%S" stands for the service's SID): what the check says of each.
TEST(SettingsSecurity, FindsWhatAListAllowsBeyondTheThree) {
  // Each entry of found must appear inside the problem at the same index, so the test checks both
  // how many problems there are and their order.
  struct Case {
    const char* what;
    const char* sddl;
    std::vector<const char*> found;  // a part of each problem said, in order
  };
  // The clean cases show what does not count as a problem: the order of entries, SYSTEM as owner,
  // generic rights, denials for others, and inherit-only (IO) entries, which do not apply to the
  // file itself. The last case shows the order in which problems are reported: owner, inheritance,
  // extra grants, unreadable.
  const Case cases[] = {
      {"exactly the list", "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;%S)", {}},
      {"in another order, owned by SYSTEM", "O:SYD:P(A;;FR;;;%S)(A;;FA;;;BA)(A;;FA;;;SY)", {}},
      {"the service reads through generic rights", "O:BAD:P(A;;GA;;;SY)(A;;GR;;;%S)", {}},
      {"a denial changes nothing for others", "O:BAD:P(D;;FW;;;WD)(A;;FA;;;BA)(A;;FR;;;%S)", {}},
      {"an entry only for files made inside", "O:BAD:P(A;OICIIO;FA;;;WD)(A;;FR;;;%S)", {}},
      {"everyone may read", "O:BAD:P(A;;FA;;;BA)(A;;FR;;;%S)(A;;FR;;;WD)", {"grants S-1-1-0"}},
      {"users may read", "O:BAD:P(A;;FA;;;BA)(A;;FR;;;%S)(A;;0x1200a9;;;BU)", {"grants S-1-5-32-545"}},
      {"inherits from its folder", "O:BAD:(A;;FA;;;BA)(A;;FR;;;%S)", {"its folder"}},
      {"the service may write", "O:BAD:P(A;;FA;;;BA)(A;;FA;;;%S)", {"more than read"}},
      {"the service may not read", "O:BAD:P(A;;FA;;;BA)(A;;FA;;;SY)", {"cannot read"}},
      {"the service is denied reading", "O:BAD:P(D;;FR;;;%S)(A;;FA;;;BA)(A;;FR;;;%S)",
       {"cannot read"}},
      {"owned by a user", "O:S-1-5-21-1-2-3-1001D:P(A;;FA;;;BA)(A;;FR;;;%S)", {"owned by S-1-5-21-1-2-3-1001"}},
      {"no list at all", "O:BA", {"no access list"}},
      {"several at once", "O:S-1-5-21-1-2-3-1001D:(A;;FA;;;WD)",
       {"owned by", "its folder", "grants S-1-1-0", "cannot read"}},
  };
  host::SettingsSecurity security({"wx-a"});
  const std::string service = ServiceSidText("wx-a");
  for (const Case& c : cases) {
    std::string sddl = c.sddl;
    // Replaces every "%S", searching from the start each time; SID text holds no "%S", so the loop
    // ends. The case in which the service is denied reading has two "%S" to replace.
    for (std::size_t at; (at = sddl.find("%S")) != std::string::npos;) sddl.replace(at, 2, service);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        Wide(sddl).c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        << c.what;
    const std::vector<std::string> problems = security.ProblemsOf(descriptor);
    // The descriptor comes from LocalAlloc, so it is freed here, once ProblemsOf has finished with
    // it.
    LocalFree(descriptor);
    // On a count mismatch the first problem is printed, to show what was found.
    ASSERT_EQ(problems.size(), c.found.size()) << c.what << ": " << (problems.empty() ? "" : problems[0]);
    for (std::size_t i = 0; i < problems.size(); ++i)
      EXPECT_NE(problems[i].find(c.found[i]), std::string::npos) << c.what << ": " << problems[i];
  }
}

// Services that serve one module folder share its app.cfg: each of their accounts reads it, and
// a list that leaves one of them out, or lets another service in, is set anew.
TEST(SettingsSecurity, EveryServiceOfTheFolderReadsIt) {
  host::SettingsSecurity security({"wx-a", "wx-b"});
  const std::string a = ServiceSidText("wx-a");
  const std::string b = ServiceSidText("wx-b");
  // A service outside the list, whose read entry must be reported as a grant.
  const std::string other = ServiceSidText("wx-z");
  const struct {
    std::string sddl;
    std::vector<std::string> found;
  } cases[] = {
      {"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;" + a + ")(A;;FR;;;" + b + ")", {}},
      {"O:BAD:P(A;;FA;;;BA)(A;;FR;;;" + b + ")(A;;FR;;;" + a + ")", {}},
      {"O:BAD:P(A;;FA;;;BA)(A;;FR;;;" + a + ")", {b + " cannot read"}},
      {"O:BAD:P(A;;FA;;;BA)(A;;FR;;;" + a + ")(A;;FR;;;" + b + ")(A;;FR;;;" + other + ")",
       {"grants " + other}},
  };
  // The order of the two services' entries does not matter. A missing one is named by its SID with
  // "cannot read", and an extra service is reported as "grants".
  for (const auto& c : cases) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        Wide(c.sddl).c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        << c.sddl;
    const std::vector<std::string> problems = security.ProblemsOf(descriptor);
    LocalFree(descriptor);
    ASSERT_EQ(problems.size(), c.found.size()) << c.sddl;
    for (std::size_t i = 0; i < problems.size(); ++i)
      EXPECT_NE(problems[i].find(c.found[i]), std::string::npos) << problems[i];
  }
  wchar_t* text = nullptr;
  // Only the DACL is asked for here, so the expected text begins at "D:".
  ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
      security.Descriptor(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr));
  const std::wstring sddl(text);
  LocalFree(text);
  // Each listed service gets a read entry, in the order the services were given, after SYSTEM and
  // Administrators.
  EXPECT_EQ(Narrow(sddl), "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;" + a + ")(A;;FR;;;" + b + ")");
}

}  // namespace
