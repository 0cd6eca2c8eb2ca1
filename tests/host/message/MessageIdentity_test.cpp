/*
 * Checks how a message's identity is drawn from its XML fields. The key comes from MsgId when
 * there is one; otherwise it comes from the sender and CreateTime. A message is refused when these
 * fields are absent, empty or repeated. The file also checks IsLastAttempt, which decides from the
 * attempt number, CreateTime, the current time and the wait whether a delivery is the last one.
 */
#include "host/message/MessageIdentity.h"

#include <gtest/gtest.h>

#include <set>

#include "host/message/AttemptRule.h"

namespace {

using namespace host::message;

// Parses the XML and derives its identity. Either step may throw XmlFormatError, as the refusal
// test expects.
MessageIdentity Identity(std::string_view xml) { return IdentityOf(ReadXmlFields(xml)); }

TEST(MessageIdentity, IsTheMsgIdOrTheSenderAndCreateTimeOfAnEvent) {
  const MessageIdentity message = Identity(
      "<xml><FromUserName>oABCDEFG</FromUserName><CreateTime>17</CreateTime>"
      "<MsgId>42</MsgId></xml>");
  EXPECT_EQ(message.key, "msg:42");
  EXPECT_EQ(message.description, "message 42");
  EXPECT_EQ(message.createTime, 17);
  const MessageIdentity event = Identity(
      "<xml><FromUserName>oABCDEFG</FromUserName><CreateTime>17</CreateTime>"
      "<Event>subscribe</Event></xml>");
  // The description keeps only the first four characters of the sender, followed by "...". The
  // next line checks that the fifth character does not appear.
  EXPECT_EQ(event.description, "event of oABC... at CreateTime 17");
  EXPECT_EQ(event.description.find("oABCD"), std::string::npos);
  // Different messages, different keys; texts that join alike stay apart.
  const std::set<std::string> keys = {
      message.key,
      event.key,
      Identity("<xml><FromUserName>oABCDEFG1</FromUserName><CreateTime>7</CreateTime></xml>").key,
      Identity("<xml><FromUserName>oABCDEFG</FromUserName><CreateTime>18</CreateTime></xml>").key,
      Identity("<xml><FromUserName>x</FromUserName><CreateTime>42</CreateTime></xml>").key,
      Identity("<xml><MsgId>43</MsgId></xml>").key};
  EXPECT_EQ(keys.size(), 6u);
}

TEST(MessageIdentity, RefusesAMessageWithoutOneOrWithTwo) {
  // Each case is refused: no MsgId and no sender-and-time pair, a sender or a time alone, two
  // MsgIds, an empty MsgId with an empty sender, or two senders.
  for (const std::string_view xml :
       {"<xml><MsgType>text</MsgType></xml>", "<xml><FromUserName>o</FromUserName></xml>",
        "<xml><CreateTime>1</CreateTime></xml>", "<xml><MsgId>1</MsgId><MsgId>2</MsgId></xml>",
        "<xml><MsgId></MsgId><FromUserName></FromUserName><CreateTime>1</CreateTime></xml>",
        "<xml><FromUserName>a</FromUserName><FromUserName>b</FromUserName>"
        "<CreateTime>1</CreateTime></xml>"})
    EXPECT_THROW(Identity(xml), XmlFormatError) << xml;
}

TEST(AttemptRule, TellsTheLastAttempt) {
  using std::chrono::seconds;
  // Matches the CreateTime 1700000000 of the cases, so `sinceCreated` is the time elapsed since
  // the message was made.
  const auto created = std::chrono::system_clock::time_point(seconds(1700000000));
  const std::chrono::milliseconds wait{5000};
  struct Case {
    unsigned attempt;
    std::optional<std::int64_t> createTime;
    std::chrono::milliseconds sinceCreated;
    bool waitAcrossRetries;
    bool last;
  };
  // Attempt 3 or later is always last, as is attempt 1 when waiting across retries is off. Attempt
  // 1 counts as last from 9500 ms after creation, but not at 9499 ms. Without a CreateTime,
  // elapsed time cannot make an attempt last: attempt 2 at 60 s is not last.
  const Case cases[] = {
      {1, 1700000000, std::chrono::milliseconds(0), true, false},
      {2, 1700000000, std::chrono::milliseconds(5000), true, false},
      {3, 1700000000, std::chrono::milliseconds(10000), true, true},
      {3, std::nullopt, std::chrono::milliseconds(0), true, true},
      {4, 1700000000, std::chrono::milliseconds(0), true, true},
      // The earlier attempts went elsewhere: the platform's time for them has passed.
      {1, 1700000000, std::chrono::milliseconds(9500), true, true},
      {1, 1700000000, std::chrono::milliseconds(9499), true, false},
      {2, std::nullopt, std::chrono::milliseconds(60000), true, false},
      {1, 1700000000, std::chrono::milliseconds(0), false, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsLastAttempt(
                  {c.attempt, c.createTime, created + c.sinceCreated, wait, c.waitAcrossRetries}),
              c.last)
        << c.attempt << " after " << c.sinceCreated.count() << " ms";
}

}  // namespace
