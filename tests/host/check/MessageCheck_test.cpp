/*
 * Tests both halves of the message check: MakeMessageProbe builds the signed query and body the
 * platform would post, and JudgeMessageAnswer turns the host's answer into findings. The first
 * test hands each probe to message::VerifyMessage with the same token, AppID and key, so probe and
 * verification must agree in all three modes. The other tests flatten the findings into
 * "ok/FAIL/warn check: reason" lines and search them for expected sentences. Those include replies
 * sealed with the wrong token, key or AppID.
 */
#include "host/check/MessageCheck.h"

#include <gtest/gtest.h>

#include "host/message/Envelope.h"
#include "host/message/MessageVerification.h"
#include "host/message/ReplyEnvelope.h"
#include "tests/host/message/PlatformVectors.h"

namespace {

using namespace host;
using message::MessageMode;
using namespace platform_vectors;

// Settings from the shared platform vectors. The AES key is derived from its encoded form by
// AesKeyFromEncodingAesKey, and source is only a label.
MessageCheckSettings Settings() {
  MessageCheckSettings settings;
  settings.source = "app.cfg";
  settings.token = std::string(kMessageToken);
  settings.appId = std::string(kMessageAppId);
  settings.key = message::AesKeyFromEncodingAesKey(kMessageKey);
  return settings;
}

// One line per finding, as verdict word, check name and reason. Any verdict that is neither Ok nor
// Fail prints as "warn".
std::string Findings(const std::vector<MessageFinding>& findings) {
  std::string text;
  for (const MessageFinding& finding : findings)
    text += std::string(finding.verdict == Verdict::Ok     ? "ok "
                        : finding.verdict == Verdict::Fail ? "FAIL "
                                                           : "warn ") +
            finding.check + ": " + finding.reason + "\n";
  return text;
}

// The message as the platform's own verification reads it: the check's message must pass it.
TEST(MessageCheck, PostsAMessageAsThePlatformPostsIt) {
  const MessageCheckSettings settings = Settings();
  // The same instant goes to the probe and to the verification, so the probe's timestamp is judged
  // against the moment it was made.
  const auto now = std::chrono::system_clock::now();
  for (const MessageMode mode : {MessageMode::Plain, MessageMode::Compatible, MessageMode::Safe}) {
    const MessageProbe probe = MakeMessageProbe(settings, mode, now);
    message::MessageSettings server;
    server.token = settings.token;
    server.appId = settings.appId;
    // The server gets the key only outside Plain mode, so a plain probe must verify without one.
    if (mode != MessageMode::Plain) server.key = settings.key;
    message::MessageQuery query;
    // Copies the probe's query pairs into the named fields. Names not listed are ignored, and a
    // repeated name keeps its last value.
    for (const auto& [name, value] : probe.query) {
      if (name == "signature") query.signature = value;
      if (name == "timestamp") query.timestamp = value;
      if (name == "nonce") query.nonce = value;
      if (name == "openid") query.openId = value;
      if (name == "encrypt_type") query.encryptType = value;
      if (name == "msg_signature") query.msgSignature = value;
    }
    const message::Verification verification =
        message::VerifyMessage(server, query, probe.body, now);
    ASSERT_TRUE(verification.message.has_value()) << verification.reason;
    EXPECT_EQ(verification.message->mode, mode);
    EXPECT_EQ(verification.message->xml, probe.message);
    EXPECT_EQ(verification.message->openId, probe.openId);
  }
}

// The probe is filled by hand with only mode, sender and account; kReplyVectors[0].body is the
// simulator's sealed reply.
TEST(MessageCheck, ReadsAReplyThatThePlatformSealed) {
  MessageProbe probe;
  probe.mode = MessageMode::Safe;
  probe.openId = "o6_sender";
  probe.accountName = "gh_account";
  // The simulator's reply names no one: the envelope is right, the addressee missing.
  const std::string findings =
      Findings(JudgeMessageAnswer(probe, Settings(), std::string(kReplyVectors[0].body)));
  // Envelope and reply are separate findings, so the envelope can pass while the reply fails.
  EXPECT_NE(findings.find("ok envelope"), std::string::npos) << findings;
  EXPECT_NE(findings.find("FAIL reply: the reply's ToUserName is not the sender's openid"),
            std::string::npos)
      << findings;
}

// One probe serves every case; only its mode changes per row.
TEST(MessageCheck, NamesWhatIsWrongWithTheAnswer) {
  const MessageCheckSettings settings = Settings();
  MessageProbe probe;
  probe.openId = "o6_sender";
  probe.accountName = "gh_account";
  const std::string reply =
      "<xml><ToUserName><![CDATA[o6_sender]]></ToUserName><FromUserName><![CDATA[gh_account]]>"
      "</FromUserName><CreateTime>1</CreateTime><MsgType><![CDATA[text]]></MsgType></xml>";
  // Seals the reply with the given settings and a fixed timestamp and nonce. Each variant below
  // therefore differs from the good seal only in the one setting that was changed.
  const auto sealed = [&](const MessageCheckSettings& with) {
    message::MessageSettings server;
    server.token = with.token;
    server.appId = with.appId;
    server.key = with.key;
    return message::SealedReplyBody(server, reply, "1700000000", "123", {});
  };
  MessageCheckSettings otherToken = settings;
  otherToken.token = "OtherToken";
  MessageCheckSettings otherApp = settings;
  otherApp.appId = "wxOTHER";
  MessageCheckSettings otherKey = settings;
  // A key unlike the one from Settings(), made with the same conversion.
  otherKey.key = message::AesKeyFromEncodingAesKey("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG");
  struct Case {
    MessageMode mode;
    std::string body;
    std::string_view expected;
  };
  // Expected texts are substrings, so "not the XML of a" matches whatever follows. An empty Safe
  // answer and "success\r\n" both count as no reply. A plain reply to an encrypted message fails.
  // A wrong token fails the signature, a wrong key fails decryption, and a wrong AppID is caught
  // after decrypting. A wrong FromUserName is only a warning.
  const Case cases[] = {
      {MessageMode::Safe, "", "ok reply: no reply (an empty answer)"},
      {MessageMode::Plain, "success\r\n", "ok reply: no reply (success)"},
      {MessageMode::Plain, reply, "ok reply: a reply of MsgType text to the sender"},
      {MessageMode::Safe, sealed(settings), "ok envelope"},
      {MessageMode::Safe, sealed(settings), "ok reply: a reply of MsgType text to the sender"},
      {MessageMode::Safe, reply, "FAIL reply: the reply is not encrypted, though the message was"},
      {MessageMode::Compatible, sealed(otherToken),
       "FAIL reply: the reply's MsgSignature is not made with the token"},
      {MessageMode::Safe, sealed(otherKey), "FAIL reply: the reply does not decrypt"},
      {MessageMode::Safe, sealed(otherApp), "FAIL reply: the reply is sealed for another AppID"},
      {MessageMode::Safe, "<html>notice</html>", "FAIL reply: the answer is not the XML of a"},
      {MessageMode::Plain, "hello", "FAIL reply: the reply is not the XML of a message"},
      {MessageMode::Plain, "<xml><ToUserName>o6_sender</ToUserName></xml>",
       "FAIL reply: the reply has no MsgType"},
      {MessageMode::Plain,
       "<xml><ToUserName>o6_sender</ToUserName><FromUserName>x</FromUserName>"
       "<MsgType>text</MsgType></xml>",
       "warn reply: the reply's FromUserName is not the account"},
  };
  for (const Case& c : cases) {
    // The mode is overwritten on every pass, because the probe is shared.
    probe.mode = c.mode;
    const std::string findings = Findings(JudgeMessageAnswer(probe, settings, c.body));
    EXPECT_NE(findings.find(c.expected), std::string::npos) << c.body << "\n" << findings;
  }
}

}  // namespace
