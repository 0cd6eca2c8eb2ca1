/*
 * Checks both signatures against the simulator's answers, and that each is unchanged when its
 * inputs are passed in another order. It also checks that SignatureMatches accepts only exactly
 * the same text.
 */
#include "host/message/MessageSignature.h"

#include <gtest/gtest.h>

#include "tests/host/message/PlatformVectors.h"

namespace {

using namespace host::message;
using platform_vectors::kSignatureVectors;
using platform_vectors::SignatureVector;

TEST(MessageSignature, SignsAsThePlatformSigns) {
  for (const SignatureVector& vector : kSignatureVectors) {
    EXPECT_EQ(RequestSignature(vector.token, vector.timestamp, vector.nonce), vector.signature)
        << vector.token;
    EXPECT_EQ(EnvelopeSignature(vector.token, vector.timestamp, vector.nonce, vector.encrypted),
              vector.msgSignature)
        << vector.token;
  }
}

TEST(MessageSignature, DoesNotDependOnTheOrderOfTheParts) {
  const SignatureVector& vector = kSignatureVectors[2];
  // The arguments are given in reversed or shuffled order, yet the result must be the same. So the
  // signature must combine its parts in an order of its own, not in argument order.
  EXPECT_EQ(EnvelopeSignature(vector.encrypted, vector.nonce, vector.timestamp, vector.token),
            vector.msgSignature);
  EXPECT_EQ(RequestSignature(vector.nonce, vector.token, vector.timestamp), vector.signature);
}

TEST(MessageSignature, MatchesOnlyTheSameText) {
  const std::string expected(kSignatureVectors[0].signature);
  EXPECT_TRUE(SignatureMatches(expected, expected));
  std::string upper = expected;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Each case is refused: the same hex in upper case, one character shorter, one longer, empty, or
  // with the last of the 40 characters changed. The match is exact and case-sensitive.
  for (const std::string& other : {upper, expected.substr(1), expected + "0", std::string(),
                                   expected.substr(0, 39) + (expected[39] == '0' ? "1" : "0")})
    EXPECT_FALSE(SignatureMatches(expected, other)) << other;
}

}  // namespace
