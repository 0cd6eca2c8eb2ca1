#include "host/UrlSigning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace {

using host::AddSignedQuery;
using host::ComputeSignature;
using host::SignedQuery;

// Expected digests computed independently (Python's hashlib over the joined sorted strings).
TEST(UrlSigning, SortsCaseInsensitivelyDigitsFirstAndHashes) {
  const struct {
    const char* token;
    const char* timestamp;
    const char* nonce;
    const char* signature;
  } cases[] = {
      {"TestToken42", "1700000000", "123456789", "e920f69dac92839883d2ae53009f3e1ce5053334"},
      {"Zeta", "1700000000", "987654321", "b74c254246b560b68b4d2b888ec083806c4674f9"},
      {"17000abc", "1700000000", "1700000000", "37985aa52f37fa97532d2bdf025eb298f15a2e43"},
      {"aBc", "999", "1000", "bcd433ca660a3f38f9d59907ca356560233b13e4"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ComputeSignature(c.token, c.timestamp, c.nonce), c.signature) << c.token;
}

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

TEST(UrlSigning, FreshValuesAreDigitsAndMatchTheirSignature) {
  const SignedQuery first = host::MakeSignedQuery("Token");
  const SignedQuery second = host::MakeSignedQuery("Token");
  for (const SignedQuery* query : {&first, &second}) {
    EXPECT_EQ(query->nonce.size(), 10u);
    EXPECT_NE(query->nonce.front(), '0');
    EXPECT_TRUE(std::all_of(query->nonce.begin(), query->nonce.end(), ::isdigit));
    EXPECT_TRUE(std::all_of(query->timestamp.begin(), query->timestamp.end(), ::isdigit));
    EXPECT_LE(std::abs(std::atoll(query->timestamp.c_str()) - static_cast<long long>(std::time(nullptr))), 5);
    EXPECT_FALSE(query->echostr.empty());
    EXPECT_EQ(query->signature, ComputeSignature("Token", query->timestamp, query->nonce));
  }
  EXPECT_NE(first.nonce + first.echostr, second.nonce + second.echostr);
}

TEST(UrlSigning, PortableTokenCharacters) {
  EXPECT_TRUE(host::HasPortableTokenCharacters("abcXYZ019"));
  EXPECT_FALSE(host::HasPortableTokenCharacters("my_token"));
  EXPECT_FALSE(host::HasPortableTokenCharacters("a-b"));
  EXPECT_FALSE(host::HasPortableTokenCharacters("\xC3\xA9"));
}

}  // namespace
