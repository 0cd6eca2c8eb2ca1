// The reason a failed check names, worked out from the request's values and the expected digest.
#include "wx/FailedSignature.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The clock sits at 1,700,000,000 s after the epoch, so timestamp 1699999700 is 300 s behind it
// and 1699999699 is 301 s behind.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
// The expected digest as 40 lowercase hex digits; the near misses below are built from it: one
// digit too many, or the same digits in uppercase.
const rtl::String kDigest = u"0a1b2c3d4e5f60718293a4b5c6d7e8f901234567";
const std::string kPrefix = "a request to wxapi.php got the notice, as its signature does not verify: ";

// Each case gives the request's signature, timestamp and nonce, plus the digest they should yield,
// and the exact reason expected back; the cases show the order in which reasons win.
TEST(FailedSignature, ReasonForEachRequest) {
  struct Case {
    rtl::String signature, timestamp, nonce, digest;
    std::string reason;
  };
  // An empty digest wins even over a matching signature. Missing fields are named in the order
  // timestamp, nonce, signature. Exactly 300 s off, or a timestamp that is no number
  // ("17000003x1"), falls through to the token mismatch; only 301 s either way names the clock.
  const Case cases[] = {
      {kDigest, u"1700000000", u"1", u"",
       "no token is configured (app.cfg beside the module, section [WX], key Token)"},
      {u"", u"", u"", kDigest, "empty or missing: timestamp, nonce, signature"},
      {u"x", u"1700000000", u"", kDigest, "empty or missing: nonce"},
      {kDigest + u"0", u"1700000000", u"1", kDigest,
       "the signature is not 40 hexadecimal digits (it has 41 characters)"},
      {u"0A1B2C3D4E5F60718293A4B5C6D7E8F901234567", u"1700000000", u"1", kDigest,
       "it matches except for letter case (the platform sends lowercase hexadecimal digits)"},
      // Far from the clock: more than five minutes either way.
      {u"ffffffffffffffffffffffffffffffffffffffff", u"1699999700", u"1", kDigest,
       "it does not match the configured token; compare [WX] Token in app.cfg beside the module "
       "with the token in the platform's console"},
      {u"ffffffffffffffffffffffffffffffffffffffff", u"1699999699", u"1", kDigest,
       "its timestamp is 301 s behind this server's clock (more than 300 s): an old or hand-made "
       "request, or a wrong clock here or at the caller"},
      {u"ffffffffffffffffffffffffffffffffffffffff", u"1700000301", u"1", kDigest,
       "its timestamp is 301 s ahead of this server's clock (more than 300 s): an old or hand-made "
       "request, or a wrong clock here or at the caller"},
      {u"ffffffffffffffffffffffffffffffffffffffff", u"17000003x1", u"1", kDigest,
       "it does not match the configured token; compare [WX] Token in app.cfg beside the module "
       "with the token in the platform's console"},
  };
  // Every reason is appended to the same prefix, so comparing the whole string checks both.
  for (const auto& c : cases)
    EXPECT_EQ(wx::DescribeFailedSignature({c.signature, c.timestamp, c.nonce}, c.digest, kNow),
              kPrefix + c.reason);
}

}  // namespace
