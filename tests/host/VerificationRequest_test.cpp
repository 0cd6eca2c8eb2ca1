/*
 * Tests WithQueryParameters, which sets named query parameters on a URL. Also tests the fresh
 * timestamp, nonce and echostr of a verification request, and RandomToken.
 */
#include "host/check/VerificationRequest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <set>

namespace {

using host::WithQueryParameters;

// Names are matched whole, so signatures=x is kept, and empty fields between ampersands are
// dropped along with the replaced ones. With nothing to add, a bare ? is removed, while a query
// and fragment otherwise stay unchanged.
TEST(VerificationRequest, AddsTheParametersAndReplacesEarlierOnes) {
  const host::QueryParameters signedQuery = {{"signature", "0123456789abcdef0123456789abcdef01234567"},
                                             {"timestamp", "1700000000"},
                                             {"nonce", "123"},
                                             {"echostr", "abc"}};
  const std::string tail =
      "signature=0123456789abcdef0123456789abcdef01234567&timestamp=1700000000&nonce=123&echostr=abc";
  const struct {
    const char* url;
    std::string signedUrl;
  } cases[] = {
      {"http://h/wxapi.php", "http://h/wxapi.php?" + tail},
      {"http://h/wxapi.php?", "http://h/wxapi.php?" + tail},
      {"http://h/wxapi.php?x=1&y", "http://h/wxapi.php?x=1&y&" + tail},
      {"http://h/wxapi.php?nonce=9&x=1&signature=old&echostr&timestamp=1",
       "http://h/wxapi.php?x=1&" + tail},
      {"http://h/wxapi.php?x=1#top", "http://h/wxapi.php?x=1&" + tail + "#top"},
      {"/wxapi.php", "/wxapi.php?" + tail},
      {"/wxapi.php?a=1&echostr=old&&b=2&nonce", "/wxapi.php?a=1&b=2&" + tail},
      {"/?signatures=x", "/?signatures=x&" + tail},  // a name that only starts like one is kept
  };
  for (const auto& c : cases) EXPECT_EQ(WithQueryParameters(c.url, signedQuery), c.signedUrl) << c.url;
  EXPECT_EQ(WithQueryParameters("/p?", {}), "/p");
  EXPECT_EQ(WithQueryParameters("/p?a&b#f", {}), "/p?a&b#f");
}

TEST(VerificationRequest, FreshValuesHaveThePlatformsFormAndDifferEachTime) {
  std::set<std::string> echostrs;
  std::set<std::string> nonces;
  // Fifty draws, each checked for its form and collected to show that no nonce or echostr repeats.
  for (int i = 0; i < 50; ++i) {
    const auto values = host::FreshVerificationValues();
    for (const std::string* value : {&values.timestamp, &values.nonce, &values.echostr}) {
      ASSERT_FALSE(value->empty());
      // Each value is a decimal number with no leading zero; the nonce has 10 digits and the
      // echostr 19.
      EXPECT_NE(value->front(), '0');
      EXPECT_TRUE(std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; }))
          << *value;
    }
    EXPECT_EQ(values.nonce.size(), 10u);
    EXPECT_EQ(values.echostr.size(), 19u);
    EXPECT_LE(std::abs(std::atoll(values.timestamp.c_str()) - static_cast<long long>(std::time(nullptr))), 5);
    echostrs.insert(values.echostr);
    nonces.insert(values.nonce);
  }
  EXPECT_EQ(echostrs.size(), 50u);
  EXPECT_EQ(nonces.size(), 50u);
  // RandomToken gives exactly the length asked for, and two calls differ.
  EXPECT_NE(host::RandomToken(16), host::RandomToken(16));
  EXPECT_EQ(host::RandomToken(16).size(), 16u);
}

}  // namespace
