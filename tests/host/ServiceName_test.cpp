// The names a service may have: they become a registry key, an account and an event source.
#include "host/service/ServiceName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/base/Limits.h"

namespace {

TEST(ServiceName, PlainShortNamesOnly) {
  const std::vector<std::string> taken = {"wxhost", "wx-a", "wx_b.2", "WXHOST", "a", "..a",
                                          std::string(host::kMaxServiceNameLength, 'n')};
  for (const std::string& name : taken) EXPECT_TRUE(host::IsServiceName(name)) << name;
  const std::vector<std::string> refused = {
      "", ".", "..", "wx host", "wx\\host", "wx/host", "wx:host", "wx\"host", "NT SERVICE\\wx",
      "wx\xC3\xA9", "wx\n", std::string(host::kMaxServiceNameLength + 1, 'n')};
  for (const std::string& name : refused) EXPECT_FALSE(host::IsServiceName(name)) << name;
}

// The name inside a registered command line is compared with the service's own this way.
TEST(ServiceName, OneServiceWhateverTheLetterCaseOfItsName) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {"wxhost", "wxhost", true},
      {"wxhost", "WxHost", true},
      {"wx-a", "WX-A", true},
      {"wx-a", "wx-b", false},
      {"wxhost", "wxhost ", false},
      {"wxhost", "wxhos", false},
      {"wx\xC3\xA9", "wx\xC3\x89", false},
      {"", "", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::IsSameServiceName(c.a, c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
