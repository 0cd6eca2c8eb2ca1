/*
 * Checks VerifyMessage on the simulator's messages in plain, compatible and safe modes, and the
 * timestamp window. It also checks a key change with a previous key kept, and the Refusal and
 * reason given for each kind of bad request. Settings and QueryOf build a valid request from
 * PlatformVectors, and each failing case then changes one thing. The file also checks that replies
 * are sealed and signed as the platform reads them, in the mode of the incoming message.
 */
#include "host/message/MessageVerification.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "host/base/Limits.h"
#include "host/message/Envelope.h"
#include "host/message/MessageSignature.h"
#include "host/message/ReplyEnvelope.h"
#include "tests/host/message/PlatformVectors.h"

namespace {

using namespace host::message;
using namespace platform_vectors;

std::chrono::system_clock::time_point At(std::int64_t seconds) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}
// The same second as kMessageTimestamp, so the default requests sit in the middle of the timestamp
// window.
const auto kPosted = At(1700000005);

// Without a key only plain messages can pass, and with one plain messages are refused. So the
// plain vector is always verified with `withKey` false.
MessageSettings Settings(bool withKey) {
  MessageSettings settings;
  settings.token = std::string(kMessageToken);
  settings.appId = std::string(kMessageAppId);
  if (withKey) settings.key = AesKeyFromEncodingAesKey(kMessageKey);
  settings.appUrl = "http://127.0.0.1/";
  return settings;
}

MessageQuery QueryOf(const MessageVector& vector) {
  MessageQuery query;
  query.signature = std::string(vector.signature);
  query.timestamp = std::string(kMessageTimestamp);
  query.nonce = std::string(kMessageNonce);
  query.openId = std::string(kMessageOpenId);
  // Only the encrypted vectors carry a msg_signature. The plain vector leaves encrypt_type and
  // msgSignature unset.
  if (!vector.msgSignature.empty()) {
    query.encryptType = "aes";
    query.msgSignature = std::string(vector.msgSignature);
  }
  return query;
}

TEST(MessageVerification, TakesTheMessagesOfThePlatformInEveryMode) {
  const MessageMode modes[] = {MessageMode::Plain, MessageMode::Compatible, MessageMode::Safe};
  for (std::size_t i = 0; i < std::size(kMessageVectors); ++i) {
    const MessageVector& vector = kMessageVectors[i];
    // Index 0 is plain and uses no key; indexes 1 and 2 are compatible and safe and use the key.
    // The `modes` array follows the order of kMessageVectors.
    const Verification verification =
        VerifyMessage(Settings(i > 0), QueryOf(vector), vector.body, kPosted);
    ASSERT_TRUE(verification.message.has_value()) << vector.mode << ": " << verification.reason;
    const VerifiedMessage& message = *verification.message;
    EXPECT_EQ(message.mode, modes[i]);
    EXPECT_EQ(MessageModeName(message.mode), vector.mode);
    // The compatible body also holds an Encrypt element, which kMessageXml lacks. The verified XML
    // in that mode is therefore the decrypted text, not the posted body.
    EXPECT_EQ(message.xml, kMessageXml) << vector.mode;
    EXPECT_EQ(message.openId, kMessageOpenId);
    EXPECT_EQ(message.identity.key, "msg:1234567890123456");
    EXPECT_EQ(message.identity.createTime, 1700000000);
    ASSERT_NE(FindField(message.fields, "Content"), nullptr);
    // CDATA text comes back as it stands, with '&' and '<' untouched.
    EXPECT_EQ(FindField(message.fields, "Content")->value, "hello & <b>");
  }
}

TEST(MessageVerification, TakesTheTimestampWithinTheWindowEitherWay) {
  const MessageVector& vector = kMessageVectors[0];
  // The window is 300 seconds either side and includes its edges; 301 seconds either way is
  // refused below.
  for (const std::int64_t now : {1700000005 - 300, 1700000005 + 300})
    EXPECT_TRUE(VerifyMessage(Settings(false), QueryOf(vector), vector.body, At(now)).message)
        << now;
  for (const std::int64_t now : {1700000005 - 301, 1700000005 + 301}) {
    const Verification refused =
        VerifyMessage(Settings(false), QueryOf(vector), vector.body, At(now));
    EXPECT_FALSE(refused.message);
    EXPECT_EQ(refused.refusal, Refusal::Timestamp) << now;
  }
}

TEST(MessageVerification, DecryptsWithThePreviousKeyAfterAChange) {
  MessageSettings settings = Settings(true);
  // The key the vector was sealed with becomes the previous key, and an unrelated key becomes the
  // current one. Verification must fall back to the previous key when the current one fails.
  settings.previousKey = settings.key;
  settings.key = AesKeyFromEncodingAesKey("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG");
  const MessageVector& safe = kMessageVectors[2];
  const Verification verification = VerifyMessage(settings, QueryOf(safe), safe.body, kPosted);
  ASSERT_TRUE(verification.message.has_value()) << verification.reason;
  EXPECT_EQ(verification.message->xml, kMessageXml);
  // Without it, the same message does not open.
  settings.previousKey.reset();
  const Verification refused = VerifyMessage(settings, QueryOf(safe), safe.body, kPosted);
  EXPECT_EQ(refused.refusal, Refusal::Decryption) << refused.reason;
}

TEST(MessageVerification, RefusesEachFaultWithItsReason) {
  const MessageVector& plain = kMessageVectors[0];
  const MessageVector& safe = kMessageVectors[2];
  struct Case {
    std::string what;
    MessageSettings settings;
    MessageQuery query;
    std::string body;
    Refusal refusal;
  };
  std::vector<Case> cases;
  const auto add = [&cases](std::string what, bool withKey, const MessageVector& vector,
                            auto change, Refusal refusal) {
    // Every case starts from a request that would pass; `change` then breaks one part of it.
    Case c{std::move(what), Settings(withKey), QueryOf(vector), std::string(vector.body), refusal};
    change(c);
    cases.push_back(std::move(c));
  };
  add(
      "a body over the bound", false, plain,
      [](Case& c) { c.body += std::string(host::kMaxMessageBodyBytes, ' '); }, Refusal::BodySize);
  add(
      "no signature", false, plain, [](Case& c) { c.query.signature.reset(); }, Refusal::Signature);
  add(
      "no nonce", false, plain, [](Case& c) { c.query.nonce.reset(); }, Refusal::Signature);
  add(
      "another token", false, plain, [](Case& c) { c.settings.token = "OtherToken"; },
      Refusal::Signature);
  add(
      "an uppercase signature", false, plain,
      [](Case& c) {
        for (char& ch : *c.query.signature) ch = static_cast<char>(std::toupper(ch));
      },
      Refusal::Signature);
  add(
      "another nonce", false, plain, [](Case& c) { c.query.nonce = "24681"; }, Refusal::Signature);
  add(
      "a timestamp that is no number", false, plain, [](Case& c) { c.query.timestamp = "17e8"; },
      Refusal::Timestamp);
  add(
      "a negative timestamp", false, plain, [](Case& c) { c.query.timestamp = "-1"; },
      Refusal::Timestamp);
  add(
      "an unknown encrypt_type", false, plain, [](Case& c) { c.query.encryptType = "des"; },
      Refusal::EncryptType);
  add(
      "a body that is not XML", false, plain, [](Case& c) { c.body = "hello"; }, Refusal::Xml);
  add(
      "a message without identity", false, plain,
      [](Case& c) { c.body = "<xml><MsgType>text</MsgType></xml>"; }, Refusal::Xml);
  add(
      "plain while a key is configured", true, plain, [](Case&) {}, Refusal::PlainWithKey);
  add(
      "encrypted without a key", false, safe, [](Case&) {}, Refusal::NoKey);
  add(
      "encrypted without msg_signature", true, safe, [](Case& c) { c.query.msgSignature.reset(); },
      Refusal::MsgSignature);
  add(
      "a msg_signature of other text", true, safe,
      [](Case& c) { c.query.msgSignature = std::string(kMessageVectors[1].msgSignature); },
      Refusal::MsgSignature);
  add(
      "no Encrypt element", true, safe,
      [](Case& c) { c.body = "<xml><ToUserName>gh</ToUserName></xml>"; }, Refusal::Xml);
  add(
      "another AppID", true, safe, [](Case& c) { c.settings.appId = "wxOTHER"; }, Refusal::AppId);
  add(
      "another key", true, safe,
      [](Case& c) {
        c.settings.key = AesKeyFromEncodingAesKey("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG");
      },
      Refusal::Decryption);
  for (const Case& c : cases) {
    const Verification verification = VerifyMessage(c.settings, c.query, c.body, kPosted);
    EXPECT_FALSE(verification.message.has_value()) << c.what;
    EXPECT_EQ(RefusalName(verification.refusal), RefusalName(c.refusal))
        << c.what << ": " << verification.reason;
    EXPECT_FALSE(verification.reason.empty()) << c.what;
    // No reason may contain the token, whatever the fault.
    EXPECT_EQ(verification.reason.find(kMessageToken), std::string::npos) << c.what;
  }
}

// A sound envelope, properly signed, whose decrypted text is not a message.
TEST(MessageVerification, RefusesAnEnvelopeWhoseMessageIsNotXml) {
  const MessageSettings settings = Settings(true);
  // The random prefix is value-initialised; any fixed 16 bytes will do here.
  const std::string encrypted = SealEnvelope(*settings.key, "not xml", settings.appId, {});
  MessageQuery query;
  query.timestamp = std::string(kMessageTimestamp);
  query.nonce = std::string(kMessageNonce);
  // The request signature covers only the token, the timestamp and the nonce, so the plain
  // vector's value fits this request too.
  query.signature = std::string(kMessageVectors[0].signature);
  query.encryptType = "aes";
  query.msgSignature =
      EnvelopeSignature(kMessageToken, kMessageTimestamp, kMessageNonce, encrypted);
  const Verification verification = VerifyMessage(
      settings, query, "<xml><Encrypt><![CDATA[" + encrypted + "]]></Encrypt></xml>", kPosted);
  EXPECT_FALSE(verification.message.has_value());
  // Decryption and both signatures succeed, so the refusal comes only from parsing the decrypted
  // text.
  EXPECT_EQ(verification.refusal, Refusal::Xml);
}

TEST(ReplyEnvelope, SealsAndSignsTheReplyAsThePlatformReadsIt) {
  const MessageSettings settings = Settings(true);
  for (const ReplyVector& vector : kReplyVectors) {
    EnvelopeRandom random{};
    // Each reply vector's random holds 16 bytes, the size of EnvelopeRandom.
    std::copy(vector.random.begin(), vector.random.end(), random.begin());
    EXPECT_EQ(SealedReplyBody(settings, vector.reply, vector.timestamp, vector.nonce, random),
              vector.body);
  }
}

TEST(ReplyEnvelope, AnswersInTheModeOfTheMessage) {
  const MessageSettings settings = Settings(true);
  const std::string reply = "<xml><Content><![CDATA[hi]]></Content></xml>";
  // Plain mode returns the reply unchanged, with no envelope.
  EXPECT_EQ(ReplyBody(settings, MessageMode::Plain, reply, kPosted), reply);
  for (const MessageMode mode : {MessageMode::Compatible, MessageMode::Safe}) {
    const std::string body = ReplyBody(settings, mode, reply, kPosted);
    const XmlFields fields = ReadXmlFields(body);
    // Fields come in the order Encrypt, MsgSignature, TimeStamp, Nonce, as in the bodies of
    // kReplyVectors.
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[2].name, "TimeStamp");
    // The timestamp is the posting time in whole seconds.
    EXPECT_EQ(fields[2].value, "1700000005");
    const std::string& nonce = fields[3].value;
    EXPECT_EQ(nonce.size(), 10u);
    EXPECT_EQ(fields[1].value,
              EnvelopeSignature(settings.token, fields[2].value, nonce, fields[0].value));
    const EnvelopeOpening opening = OpenEnvelope(*settings.key, fields[0].value);
    ASSERT_TRUE(opening.opened.has_value());
    EXPECT_EQ(opening.opened->message, reply);
    EXPECT_EQ(opening.opened->appId, settings.appId);
    // Each answer with an envelope and a nonce of its own.
    EXPECT_NE(ReplyBody(settings, mode, reply, kPosted), body);
  }
}

}  // namespace
