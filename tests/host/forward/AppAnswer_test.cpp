/*
 * Tests JudgeAppAnswer, which sorts the app's HTTP answer into a reply to pass on, no reply, or a
 * failure with an AppFailure kind and a cause text. A 200 whose body parses as message XML with
 * root xml is a Reply. An empty body, a lower-case "success" with any surrounding whitespace, or
 * an empty 204 is NoReply. Other statuses, encodings other than identity, and entity references
 * fail.
 */
#include "host/forward/AppAnswer.h"

#include <gtest/gtest.h>

namespace {

using namespace host::forward;
using host::AppFailure;
using Kind = AppOutcome::Kind;

// The reason is "OK" only for 200, so causes for other statuses read, for example, "the app
// answered 201 Status".
host::Answer AnswerOf(unsigned status, std::string body, std::string encoding = {}) {
  host::Answer answer;
  answer.status = status;
  answer.reason = status == 200 ? "OK" : "Status";
  answer.body = std::move(body);
  answer.contentEncoding = std::move(encoding);
  return answer;
}

TEST(AppAnswer, TheAppsAnswerWhateverItIs) {
  struct Case {
    host::Answer answer;
    Kind kind;
    AppFailure failure;
    std::string_view cause;
  };
  const std::string reply = "<xml><MsgType><![CDATA[text]]></MsgType></xml>";
  // "Success" fails as not XML: only lower-case success means no reply. A 201 fails even with a
  // valid reply.
  const Case cases[] = {
      {AnswerOf(200, reply), Kind::Reply, {}, ""},
      {AnswerOf(200, "\r\n" + reply + "\n"), Kind::Reply, {}, ""},
      {AnswerOf(200, reply, "identity"), Kind::Reply, {}, ""},
      {AnswerOf(200, ""), Kind::NoReply, {}, ""},
      {AnswerOf(200, "success"), Kind::NoReply, {}, ""},
      {AnswerOf(200, "\t success \r\n"), Kind::NoReply, {}, ""},
      {AnswerOf(204, ""), Kind::NoReply, {}, ""},
      {AnswerOf(200, "Success"), Kind::Failed, AppFailure::NotXml, "not the XML of a message"},
      {AnswerOf(200, "<root/>"), Kind::Failed, AppFailure::NotXml, "root element is not named xml"},
      {AnswerOf(200, "<xml><A>&x;</A></xml>"), Kind::Failed, AppFailure::NotXml, "entity"},
      {AnswerOf(200, reply, "gzip"), Kind::Failed, AppFailure::MalformedAnswer, "encoded"},
      {AnswerOf(201, reply), Kind::Failed, AppFailure::Status, "the app answered 201 Status"},
      {AnswerOf(301, ""), Kind::Failed, AppFailure::Status, "the app answered 301"},
      {AnswerOf(500, reply), Kind::Failed, AppFailure::Status, "the app answered 500"},
  };
  for (const Case& c : cases) {
    const AppOutcome outcome = JudgeAppAnswer(c.answer);
    EXPECT_EQ(outcome.kind, c.kind) << c.answer.status << " " << c.answer.body;
    // The reply is passed on byte for byte, surrounding whitespace included.
    if (c.kind == Kind::Reply) EXPECT_EQ(outcome.reply, c.answer.body);
    if (c.kind != Kind::Failed) continue;
    EXPECT_EQ(outcome.failure, c.failure) << c.answer.body;
    EXPECT_NE(outcome.cause.find(c.cause), std::string::npos) << outcome.cause;
  }
}

// A 1000-byte reason must be cut so the cause stays under 400 bytes, and the failed answer's body
// must not be quoted.
TEST(AppAnswer, QuotesTheAppsTextCut) {
  host::Answer answer = AnswerOf(500, "secret body");
  answer.reason = std::string(1000, 'r');
  const AppOutcome outcome = JudgeAppAnswer(answer);
  EXPECT_LT(outcome.cause.size(), 400u);
  EXPECT_EQ(outcome.cause.find("secret body"), std::string::npos);
}

}  // namespace
