/*
 * Builds a test message the way the platform sends one to a server, and judges the server's answer
 * to it. LoadMessageCheckSettings reads the AppID, EncodingAESKey and token, the token from a
 * separate token file when one is given. MessageCheckMode picks the mode from what is configured
 * and asked. MakeMessageProbe writes the message XML, the signed query and the body for that mode.
 * JudgeMessageAnswer takes the same probe and settings with the server's body and returns
 * findings, checking envelope, signature, decryption and AppID before the reply message itself.
 */
#include "host/check/MessageCheck.h"

#include "host/base/Error.h"
#include "host/base/Limits.h"
#include "host/check/CheckSigner.h"
#include "host/check/PrintableExcerpt.h"
#include "host/message/Envelope.h"
#include "host/message/MessageSettings.h"
#include "host/message/MessageSignature.h"
#include "host/message/RandomBytes.h"
#include "host/message/SettingsFile.h"
#include "host/message/XmlFields.h"
#include "host/message/XmlWriter.h"

namespace host {
namespace {

using message::MessageMode;

// Only digits 1 to 9, so the number starts with no zero: each random character is mapped by its
// byte value mod 9, e.g. byte 65 gives 65 % 9 = 2, so '3'.
std::string Digits(std::size_t count) {
  std::string digits = RandomToken(count);
  for (char& c : digits) c = static_cast<char>('1' + static_cast<unsigned char>(c) % 9);
  return digits;
}

const message::XmlField* Field(const message::XmlFields& fields, std::string_view name) {
  return message::FindField(fields, name);
}

// The reply message itself, plain or opened: who it is for and from, and its type.
void JudgeReplyMessage(const MessageProbe& probe, const std::string& xml,
                       std::vector<MessageFinding>& findings) {
  message::XmlFields fields;
  try {
    fields = message::ReadXmlFields(xml);
  } catch (const message::XmlFormatError& error) {
    findings.push_back({Verdict::Fail, "reply",
                        std::string("the reply is ") + error.what() +
                            ": the platform shows the follower that the service failed; did the "
                            "server take the message? (answer: \"" +
                            PrintableExcerpt(xml) + "\")"});
    return;
  }
  const message::XmlField* to = Field(fields, "ToUserName");
  const message::XmlField* from = Field(fields, "FromUserName");
  const message::XmlField* type = Field(fields, "MsgType");
  // Without a MsgType the reply's addresses are not looked at.
  if (!type || type->value.empty()) {
    findings.push_back({Verdict::Fail, "reply", "the reply has no MsgType"});
    return;
  }
  // Only the first mismatch is reported: a wrong ToUserName fails, while a wrong FromUserName only
  // warns.
  if (!to || to->value != probe.openId)
    findings.push_back({Verdict::Fail, "reply",
                        "the reply's ToUserName is not the sender's openid (FromUserName of the "
                        "message)"});
  else if (!from || from->value != probe.accountName)
    findings.push_back({Verdict::Warn, "reply",
                        "the reply's FromUserName is not the account (ToUserName of the message)"});
  else
    findings.push_back({Verdict::Ok, "reply",
                        "a reply of MsgType " + PrintableExcerpt(type->value) + " to the sender"});
}

}  // namespace

// source starts as the settings file path and names every place values came from in the errors
// thrown here and in the findings later.
MessageCheckSettings LoadMessageCheckSettings(
    const std::filesystem::path& settingsFile,
    const std::optional<std::filesystem::path>& tokenFile) {
  const message::SettingsFile file = message::SettingsFile::Read(settingsFile);
  MessageCheckSettings settings;
  settings.source = settingsFile.string();
  settings.appId = file.Value("WX", "AppID").value_or("");
  const std::string key = file.Value("WX", "EncodingAESKey").value_or("");
  // An absent or empty key is allowed and leaves only plain mode; a key that does not convert
  // throws.
  if (!key.empty()) {
    settings.key = message::AesKeyFromEncodingAesKey(key);
    if (!settings.key)
      throw message::SettingsError(settings.source + ": [WX] EncodingAESKey is not the console's " +
                                   std::to_string(kEncodingAesKeyLength) + " characters of Base64");
  }
  if (tokenFile) {
    TokenOrigin origin;
    origin.tokenFile = tokenFile;
    const CheckSigner signer = LoadCheckSigner(origin);
    settings.token = *signer.token;
    // For example "tokens.txt and wx.ini", when the token comes from its own file.
    settings.source = signer.source + " and " + settings.source;
  } else {
    settings.token = file.Value("WX", "Token").value_or("");
  }
  // An empty token from either source throws TokenUnavailable.
  if (settings.token.empty())
    throw TokenUnavailable(settings.source + " has no token ([WX] Token)");
  return settings;
}

MessageMode MessageCheckMode(const MessageCheckSettings& settings,
                             std::optional<MessageMode> asked) {
  // Without an asked mode, Safe when a key is configured, else Plain.
  if (!asked) return settings.key ? MessageMode::Safe : MessageMode::Plain;
  // Any mode but Plain needs both key and AppID; Plain is taken even when a key exists.
  // MakeMessageProbe and JudgeMessageAnswer rely on this check for a key in the other modes.
  if (*asked != MessageMode::Plain && (!settings.key || settings.appId.empty()))
    throw Error("the " + std::string(message::MessageModeName(*asked)) +
                " mode needs [WX] EncodingAESKey and AppID in " + settings.source);
  return *asked;
}

MessageProbe MakeMessageProbe(const MessageCheckSettings& settings, MessageMode mode,
                              std::chrono::system_clock::time_point now) {
  MessageProbe probe;
  probe.mode = mode;
  // A random openid for each probe, which the reply's ToUserName must match.
  probe.openId = "wxhost-check-" + RandomToken(12);
  probe.accountName = "gh_wxhostcheck";
  // Seconds since the epoch; the same string is the CreateTime in the message and the timestamp
  // that is signed.
  const std::string createTime = std::to_string(
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
  std::string xml = "<xml>";
  message::AppendCdataElement(xml, "ToUserName", probe.accountName);
  message::AppendCdataElement(xml, "FromUserName", probe.openId);
  message::AppendTextElement(xml, "CreateTime", createTime);
  message::AppendCdataElement(xml, "MsgType", "text");
  message::AppendCdataElement(xml, "Content", "wxhost check");
  message::AppendTextElement(xml, "MsgId", Digits(16));
  probe.message = xml + "</xml>";

  const std::string nonce = Digits(10);
  probe.query = {{"signature", message::RequestSignature(settings.token, createTime, nonce)},
                 {"timestamp", createTime},
                 {"nonce", nonce},
                 {"openid", probe.openId}};
  // In plain mode the body is the message itself, with no encrypt_type or msg_signature.
  if (mode == MessageMode::Plain) {
    probe.body = probe.message;
    return probe;
  }
  message::EnvelopeRandom random{};
  message::FillRandomBytes(random);
  const std::string encrypted =
      message::SealEnvelope(*settings.key, probe.message, settings.appId, random);
  // xml still lacks its closing tag, so in Compatible mode Encrypt is added after the plaintext
  // fields; any other mode starts from a bare <xml>, and Safe adds only ToUserName.
  probe.body = mode == MessageMode::Compatible ? xml : "<xml>";
  if (mode == MessageMode::Safe)
    message::AppendCdataElement(probe.body, "ToUserName", probe.accountName);
  message::AppendCdataElement(probe.body, "Encrypt", encrypted);
  probe.body += "</xml>";
  probe.query.emplace_back("encrypt_type", "aes");
  probe.query.emplace_back(
      "msg_signature", message::EnvelopeSignature(settings.token, createTime, nonce, encrypted));
  return probe;
}

std::vector<MessageFinding> JudgeMessageAnswer(const MessageProbe& probe,
                                               const MessageCheckSettings& settings,
                                               const std::string& body) {
  std::vector<MessageFinding> findings;
  const std::string_view trimmed = [&] {
    std::string_view text = body;
    // Trims only spaces, CR and LF at both ends, e.g. " success\r\n" becomes "success"; tabs stay.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\r' || text.front() == '\n'))
      text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n'))
      text.remove_suffix(1);
    return text;
  }();
  // An empty answer or "success" means no reply, which the platform accepts.
  if (trimmed.empty() || trimmed == "success") {
    findings.push_back({Verdict::Ok, "reply",
                        "no reply (" +
                            std::string(trimmed.empty() ? "an empty answer" : "success") +
                            "): the platform shows the follower nothing"});
    return findings;
  }
  if (probe.mode == MessageMode::Plain) {
    // Plain mode passes the untrimmed body to JudgeReplyMessage.
    JudgeReplyMessage(probe, body, findings);
    return findings;
  }
  message::XmlFields fields;
  try {
    fields = message::ReadXmlFields(body);
  } catch (const message::XmlFormatError& error) {
    findings.push_back({Verdict::Fail, "reply",
                        std::string("the answer is ") + error.what() +
                            ": did the server take the message? A server whose token differs "
                            "answers so (answer: \"" +
                            PrintableExcerpt(body) + "\")"});
    return findings;
  }
  const message::XmlField* encrypted = Field(fields, "Encrypt");
  const message::XmlField* signature = Field(fields, "MsgSignature");
  const message::XmlField* timestamp = Field(fields, "TimeStamp");
  const message::XmlField* nonce = Field(fields, "Nonce");
  // Each check below returns on failure with a single finding, so a later check runs only when
  // every earlier one passed.
  if (!encrypted) {
    findings.push_back({Verdict::Fail, "reply",
                        "the reply is not encrypted, though the message was (" +
                            std::string(message::MessageModeName(probe.mode)) +
                            " mode): the platform takes only an encrypted reply"});
    return findings;
  }
  if (!signature || !timestamp || !nonce) {
    findings.push_back(
        {Verdict::Fail, "reply", "the encrypted reply lacks MsgSignature, TimeStamp or Nonce"});
    return findings;
  }
  // The signature is made again from the reply's own TimeStamp and Nonce and compared with its
  // MsgSignature.
  if (!message::SignatureMatches(message::EnvelopeSignature(settings.token, timestamp->value,
                                                            nonce->value, encrypted->value),
                                 signature->value)) {
    findings.push_back(
        {Verdict::Fail, "reply",
         "the reply's MsgSignature is not made with the token of " + settings.source});
    return findings;
  }
  // settings.key is set here, since MessageCheckMode rejects any mode but Plain without one.
  const message::EnvelopeOpening opening = message::OpenEnvelope(*settings.key, encrypted->value);
  if (!opening.opened) {
    findings.push_back({Verdict::Fail, "reply",
                        "the reply does not decrypt with the EncodingAESKey of " + settings.source +
                            ": " + std::string(EnvelopeFaultText(opening.fault))});
    return findings;
  }
  // Compares the AppID found inside the opened envelope.
  if (opening.opened->appId != settings.appId) {
    findings.push_back(
        {Verdict::Fail, "reply",
         "the reply is sealed for another AppID than the one of " + settings.source});
    return findings;
  }
  // This finding comes before those of the reply message it opened.
  findings.push_back(
      {Verdict::Ok, "envelope", "signed with the token, sealed with the key for the AppID"});
  JudgeReplyMessage(probe, opening.opened->message, findings);
  return findings;
}

}  // namespace host
