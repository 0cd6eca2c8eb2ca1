/*
 * Tests MessageGate::TargetForLog, which cuts every openid value in a request target to its first
 * four characters plus "..." for the access log. A shorter value such as "o6" is kept whole but
 * still gets "...". Only a parameter named exactly openid is touched, and a target without a query
 * passes unchanged.
 */
#include "host/forward/MessageGate.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageGate, TheAccessLogShowsOnlyTheStartOfAnOpenid) {
  using host::forward::MessageGate;
  const struct {
    std::string_view target;
    std::string_view logged;
  } cases[] = {
      {"/wxapi.php?signature=ab&openid=o6_bmjrPTlm6&nonce=1",
       "/wxapi.php?signature=ab&openid=o6_b...&nonce=1"},
      {"/wxapi.php?openid=o6_bmjrPTlm6", "/wxapi.php?openid=o6_b..."},
      {"/wxapi.php?openid=o6&openid=second", "/wxapi.php?openid=o6...&openid=seco..."},
      {"/wxapi.php?xopenid=full&a", "/wxapi.php?xopenid=full&a"},
      {"/wxapi.php", "/wxapi.php"},
      {"/wxapi.php?", "/wxapi.php?"},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageGate::TargetForLog(c.target), c.logged) << c.target;
}

}  // namespace
