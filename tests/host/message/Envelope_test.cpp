/*
 * Checks the sealing and opening of envelopes against known answers from the platform simulator,
 * and a round trip with system random bytes. It also checks the fault that OpenEnvelope names for
 * each malformed envelope, and which EncodingAESKey texts are accepted. The helpers turn vector
 * text into an AesKey or an EnvelopeRandom. RawEnvelope builds ciphertexts directly with the
 * AES-CBC primitive, so the tests can forge plaintext layouts that SealEnvelope would never
 * produce.
 */
#include "host/message/Envelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/message/Base64.h"
#include "host/message/RandomBytes.h"
#include "tests/host/message/PlatformVectors.h"

namespace {

using namespace host::message;
using platform_vectors::EnvelopeVector;
using platform_vectors::kEnvelopeVectors;

// A refused key text records a test failure without ending the test. The test then goes on with a
// value-initialised key, and its later comparisons fail.
AesKey KeyOf(std::string_view encodingAesKey) {
  const std::optional<AesKey> key = AesKeyFromEncodingAesKey(encodingAesKey);
  EXPECT_TRUE(key.has_value()) << encodingAesKey;
  return key.value_or(AesKey{});
}

EnvelopeRandom RandomOf(std::string_view bytes) {
  EnvelopeRandom random{};
  EXPECT_EQ(bytes.size(), random.size());
  // Copying at most the array size keeps a vector of the wrong length from writing past `random`.
  // The EXPECT above reports that vector.
  std::copy_n(bytes.begin(), std::min(bytes.size(), random.size()), random.begin());
  return random;
}

TEST(Envelope, SealsAsThePlatformSeals) {
  for (const EnvelopeVector& vector : kEnvelopeVectors)
    EXPECT_EQ(SealEnvelope(KeyOf(vector.encodingAesKey), vector.message, vector.appId,
                           RandomOf(vector.random)),
              vector.sealed)
        << vector.message;
}

TEST(Envelope, OpensWhatThePlatformSealed) {
  for (const EnvelopeVector& vector : kEnvelopeVectors) {
    const EnvelopeOpening opening = OpenEnvelope(KeyOf(vector.encodingAesKey), vector.sealed);
    ASSERT_TRUE(opening.opened.has_value()) << EnvelopeFaultText(opening.fault);
    EXPECT_EQ(opening.opened->message, vector.message);
    EXPECT_EQ(opening.opened->appId, vector.appId);
  }
}

TEST(Envelope, OpensWhatItSealsWithRandomBytesOfTheSystem) {
  const AesKey key = KeyOf(kEnvelopeVectors[1].encodingAesKey);
  EnvelopeRandom first{};
  EnvelopeRandom second{};
  FillRandomBytes(first);
  FillRandomBytes(second);
  EXPECT_NE(first, second);
  const std::string sealed = SealEnvelope(key, "<xml/>", "wxAPP", first);
  // A different random prefix must change the ciphertext, even though the message, AppID and key
  // are the same.
  EXPECT_NE(sealed, SealEnvelope(key, "<xml/>", "wxAPP", second));
  const EnvelopeOpening opening = OpenEnvelope(key, sealed);
  ASSERT_TRUE(opening.opened.has_value());
  EXPECT_EQ(opening.opened->message, "<xml/>");
  EXPECT_EQ(opening.opened->appId, "wxAPP");
}

// An envelope of the bytes `plain` as they are, padding included, made with the raw cipher.
std::string RawEnvelope(const AesKey& key, const std::string& plain) {
  AesIv iv{};
  // The IV is the first iv.size() bytes of the key. OpenEnvelope derives the same IV, since the
  // noAppId case below opens one of these raw envelopes successfully.
  std::copy_n(key.begin(), iv.size(), iv.begin());
  return EncodeBase64(EncryptAes256Cbc(key, iv, plain));
}

std::string LengthBytes(std::uint32_t length) {
  // Big-endian, most significant byte first. For example, 9 gives the four bytes 00 00 00 09.
  return {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
          static_cast<char>(length >> 8), static_cast<char>(length)};
}

TEST(Envelope, NamesWhatIsWrongWithAnEnvelopeThatDoesNotOpen) {
  const AesKey key = KeyOf(kEnvelopeVectors[0].encodingAesKey);
  const AesKey otherKey = KeyOf(kEnvelopeVectors[1].encodingAesKey);
  const std::string random(16, 'r');
  struct Case {
    std::string what;
    std::string encrypted;
    EnvelopeFault fault;
  };
  // Each forged plaintext is 16 random bytes, a 4-byte length, then the body and padding bytes.
  // The first three cases make 16 + 4 + 12 = 32 bytes, one envelope block. A last byte of 0 or of
  // 33 is outside 1 to 32. The case "\x01\x03\x03" claims 3 bytes of padding whose values are not
  // all 3. A length of 9 asks for more than the 5 bytes left once 7 bytes of padding go. Sixteen
  // bytes of 0x10 leave only the random prefix, with no room for the length.
  const Case cases[] = {
      {"not Base64", "abc$", EnvelopeFault::NotBase64},
      {"empty", "", EnvelopeFault::NotWholeBlocks},
      {"16 bytes: an AES block, not an envelope block", EncodeBase64(std::string(16, 'x')),
       EnvelopeFault::NotWholeBlocks},
      {"48 bytes", EncodeBase64(std::string(48, 'x')), EnvelopeFault::NotWholeBlocks},
      {"padding of 0", RawEnvelope(key, random + LengthBytes(0) + std::string(11, 'a') + '\0'),
       EnvelopeFault::Padding},
      {"padding of 33", RawEnvelope(key, random + LengthBytes(0) + std::string(11, 'a') + '\x21'),
       EnvelopeFault::Padding},
      {"padding bytes that differ",
       RawEnvelope(key, random + LengthBytes(0) + std::string(9, 'a') + "\x01\x03\x03"),
       EnvelopeFault::Padding},
      {"a length beyond the envelope",
       RawEnvelope(key, random + LengthBytes(9) + "wxAPP" + std::string(7, '\x07')),
       EnvelopeFault::Length},
      {"a padding that eats the length", RawEnvelope(key, random + std::string(16, '\x10')),
       EnvelopeFault::Length},
  };
  for (const Case& c : cases) {
    const EnvelopeOpening opening = OpenEnvelope(key, c.encrypted);
    EXPECT_FALSE(opening.opened.has_value()) << c.what;
    EXPECT_EQ(opening.fault, c.fault) << c.what;
  }
  // Another key gives noise, whose padding or length does not hold.
  const EnvelopeOpening wrong = OpenEnvelope(otherKey, kEnvelopeVectors[0].sealed);
  EXPECT_FALSE(wrong.opened.has_value());
  // Under the wrong key the plaintext is noise, so the first check to fail depends on its bytes.
  // Either of these two faults is accepted.
  EXPECT_TRUE(wrong.fault == EnvelopeFault::Padding || wrong.fault == EnvelopeFault::Length);
  // A sound envelope whose length takes it all: no AppID.
  const EnvelopeOpening noAppId = OpenEnvelope(
      key, RawEnvelope(key, random + LengthBytes(5) + "<xml>" + std::string(7, '\x07')));
  ASSERT_TRUE(noAppId.opened.has_value());
  EXPECT_EQ(noAppId.opened->appId, "");
}

TEST(Envelope, TakesOnlyA43CharacterKeyOfBase64) {
  const std::string good = std::string(kEnvelopeVectors[0].encodingAesKey);
  EXPECT_TRUE(AesKeyFromEncodingAesKey(good).has_value());
  // The cases are 42 characters, 44 characters, 42 characters padded with '=' to 43, a URL-safe
  // '-' or a space as the last character, and an empty string.
  for (const std::string& bad : {good.substr(1), good + "A", good.substr(1) + "=",
                                 good.substr(1) + "-", good.substr(1) + " ", std::string()})
    EXPECT_FALSE(AesKeyFromEncodingAesKey(bad).has_value()) << bad;
}

}  // namespace
