/*
 * Turns the app's HTTP answer into a reply, no reply, or a failure with a cause for the log.
 * JudgeAppAnswer checks the status first, then the content encoding, then the body, and returns at
 * the first decision. AppFailed builds the failed outcomes used here and by the client.
 */
#include "host/forward/AppAnswer.h"

#include "host/base/DiagnosticLog.h"
#include "host/base/Limits.h"
#include "host/message/XmlFields.h"
#include "wxtext/AsciiCase.h"

namespace host::forward {
namespace {

std::string_view TrimWhitespace(std::string_view text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

AnswerLimits AppAnswerLimits() {
  return AnswerLimits{kMaxAppHeaderBytes, kMaxAppChunkFramingBytes, kMaxAppReplyBytes,
                      kMaxAppInterimAnswers, ""};
}

AppOutcome AppFailed(AppFailure failure, std::string cause) {
  AppOutcome outcome;
  outcome.kind = AppOutcome::Kind::Failed;
  outcome.failure = failure;
  outcome.cause = std::move(cause);
  return outcome;
}

// The order matters: a 204 is no reply whatever else it carries, and any other non-200 fails on
// status before its encoding or body is looked at. For example, a 500 with a valid XML body is
// still a Status failure.
AppOutcome JudgeAppAnswer(const Answer& answer) {
  AppOutcome outcome;
  if (answer.status == 204) {
    outcome.kind = AppOutcome::Kind::NoReply;
    return outcome;
  }
  if (answer.status != 200)
    return AppFailed(AppFailure::Status, "the app answered " + std::to_string(answer.status) + " " +
                                             ClientText(answer.reason));
  // An absent encoding, or "identity" in any ASCII case, passes; "gzip" fails.
  if (!answer.contentEncoding.empty() &&
      !wxtext::EqualsIgnoringAsciiCase(answer.contentEncoding, "identity"))
    return AppFailed(AppFailure::MalformedAnswer, "the app's answer is encoded (Content-Encoding " +
                                                      ClientText(answer.contentEncoding) +
                                                      "), which was not asked for");
  // Trimming only serves to spot an empty body or "success", so " success\r\n" is no reply; the
  // XML check and the reply itself use the untrimmed body.
  const std::string_view body = TrimWhitespace(answer.body);
  if (body.empty() || body == "success") {
    outcome.kind = AppOutcome::Kind::NoReply;
    return outcome;
  }
  try {
    // The parsed fields are discarded; only whether the body parses decides between Reply and
    // NotXml.
    message::ReadXmlFields(answer.body);
  } catch (const message::XmlFormatError& error) {
    return AppFailed(AppFailure::NotXml, "the app's reply is " + std::string(error.what()));
  }
  outcome.kind = AppOutcome::Kind::Reply;
  outcome.reply = answer.body;
  return outcome;
}

}  // namespace host::forward
