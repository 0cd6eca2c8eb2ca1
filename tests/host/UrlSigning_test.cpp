/*
 * Tests adding the four signing parameters to a URL's query, and the fresh values that the host
 * makes for them with the signature left empty.
 */
#include "host/check/UrlSigning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace {

using host::AddSignedQuery;
using host::SignedQuery;

// Earlier parameters with these four names are removed wherever they stand, with or without a
// value, and the rest keep their order. The four go last in a fixed order, before any fragment,
// and a bare ? gets no extra ampersand.
TEST(UrlSigning, AddsTheFourParametersAndReplacesEarlierOnes) {
  const SignedQuery query{"1700000000", "123", "abc", "0123456789abcdef0123456789abcdef01234567"};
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
  };
  for (const auto& c : cases) EXPECT_EQ(AddSignedQuery(c.url, query), c.signedUrl) << c.url;
}

TEST(UrlSigning, FreshValuesAreDigits) {
  const SignedQuery first = host::FreshSignedQuery();
  const SignedQuery second = host::FreshSignedQuery();
  for (const SignedQuery* query : {&first, &second}) {
    EXPECT_EQ(query->nonce.size(), 10u);
    EXPECT_NE(query->nonce.front(), '0');
    EXPECT_TRUE(std::all_of(query->nonce.begin(), query->nonce.end(), ::isdigit));
    EXPECT_TRUE(std::all_of(query->timestamp.begin(), query->timestamp.end(), ::isdigit));
    // The timestamp is the current Unix time in seconds, within five seconds of the test's own
    // clock.
    EXPECT_LE(std::abs(std::atoll(query->timestamp.c_str()) - static_cast<long long>(std::time(nullptr))), 5);
    EXPECT_FALSE(query->echostr.empty());
    EXPECT_TRUE(query->signature.empty()) << "the module signs, not the host";
  }
  // Two calls must differ in nonce or in echostr.
  EXPECT_NE(first.nonce + first.echostr, second.nonce + second.echostr);
}

}  // namespace
