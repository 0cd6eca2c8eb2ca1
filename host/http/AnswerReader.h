// Reads the answer to a request of wxhost's own (`wxhost check`'s, and a forwarded message's to the
// operator's app) from the bytes of the connection as they arrive, with a bound on every piece of
// it, so that no endpoint can make wxhost hold more than the bounds or wait on an answer without
// end.
//
// Beast's parser does the reading; this class feeds it and adds what it lacks for an answer from
// a server that may be hostile:
//   - Bounded waiting. Beast waits for a chunk's size line and for the trailer section to end
//     however many bytes that takes, and needs all of them in one buffer. Here the bytes it waits
//     on are held in a buffer of their own, and the framing of a chunked body (its chunk lines,
//     with their extensions, and the trailer section) is counted: once it would pass its bound,
//     or the header its own, the answer fails with that cause. So at most the larger of the two
//     bounds is ever held unparsed, however the bytes are split; the body is taken as it comes,
//     up to its own bound.
//   - Nothing kept that is not looked at: of the header, the status, the reason, Location and
//     Content-Encoding; no trailer field at all.
//   - Interim answers (1xx: 100 Continue, 103 Early Hints) skipped, a few of them: the answer
//     judged is the final one. 101 (a change of protocol, which was not asked for) is final.
#pragma once

#include <boost/beast/http/basic_parser.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host/base/Limits.h"

namespace host {

// `wxhost check`'s unless said otherwise.
struct AnswerLimits {
  std::size_t headerBytes = kCheckMaxHeaderBytes;
  std::size_t chunkFramingBytes = kCheckMaxChunkFramingBytes;
  std::size_t bodyBytes = kCheckMaxAnswerBytes;
  std::size_t interimAnswers = kCheckMaxInterimAnswers;
  // Said after a body that is too long, for the reader of the cause.
  std::string_view bodyNote = "the echostr is a short number";
};

// The final answer, its texts as the server sent them (not yet fit for a terminal).
struct Answer {
  unsigned status = 0;
  std::string reason;
  std::string location;         // the first Location field, if any
  std::string contentEncoding;  // the first Content-Encoding field, if any
  std::string body;
  std::size_t interimAnswers = 0;  // skipped before this one
};

// Causes of a failed answer as AnswerReader names them, for a reader that bounds an answer itself
// (WinHTTP, which reads the framing, HttpProbe_win32.cpp).
std::string AnswerTooLongCause(std::size_t bodyBytes,
                               std::string_view note = AnswerLimits{}.bodyNote);
std::string HeaderTooLargeCause(std::size_t headerBytes);
std::string ClosedTooSoonCause();

class AnswerReader {
 public:
  enum class Outcome { NeedMore, Done, Failed };

  explicit AnswerReader(const AnswerLimits& limits = {});
  // Its parser writes into its answer.
  AnswerReader(const AnswerReader&) = delete;
  AnswerReader& operator=(const AnswerReader&) = delete;

  // The next bytes of the connection, any number of them. Bytes after the end of the answer are
  // left alone; once the outcome is Done or Failed it no longer changes.
  Outcome Put(std::string_view bytes);
  // The server closed the connection: the end of a body read until then, else a failure.
  Outcome PutEof();

  Outcome Result() const { return outcome_; }
  // Once Done.
  const Answer& Get() const { return answer_; }
  // Once Failed: what was wrong with the answer, for the report.
  const std::string& Cause() const { return cause_; }
  // Once Failed: it failed because one of its pieces passed its bound (not because it was
  // malformed or cut short).
  bool PassedABound() const { return passedABound_; }

  // Bytes received and not yet parsed; never more than MaxHeldBytes().
  std::size_t HeldBytes() const { return held_.size(); }
  std::size_t MaxHeldBytes() const;

 private:
  // Beast's parser with hooks that keep only what an Answer holds, and count the body bytes it
  // takes so that the rest of what it takes is known to be framing.
  class MessageParser : public boost::beast::http::basic_parser<false> {
   public:
    MessageParser(const AnswerLimits& limits, Answer& answer);

    std::size_t bodyTaken = 0;  // by the last call of put

   private:
    void on_request_impl(boost::beast::http::verb, boost::beast::string_view,
                         boost::beast::string_view, int, boost::beast::error_code&) override {}
    void on_response_impl(int code, boost::beast::string_view reason, int version,
                          boost::beast::error_code& error) override;
    void on_field_impl(boost::beast::http::field name, boost::beast::string_view nameText,
                       boost::beast::string_view value, boost::beast::error_code& error) override;
    void on_header_impl(boost::beast::error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>&,
                           boost::beast::error_code&) override {}
    std::size_t on_body_impl(boost::beast::string_view body,
                             boost::beast::error_code& error) override;
    void on_chunk_header_impl(std::uint64_t, boost::beast::string_view,
                              boost::beast::error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body,
                                   boost::beast::error_code& error) override;
    void on_finish_impl(boost::beast::error_code&) override {}

    Answer& answer_;
    bool locationSeen_ = false;
    bool contentEncodingSeen_ = false;
  };

  // Parses as much of `bytes` as makes up whole parts of answers and returns how many bytes that
  // took; sets the outcome when an answer ends or fails.
  std::size_t Parse(std::string_view bytes);
  // Beast waits for the end of a part of which `waiting` bytes are in: fails when that part
  // could not end within its bound.
  void CheckWaiting(std::size_t waiting);
  // A new answer (the first, or the one after an interim answer) with bounds of its own.
  void StartMessage();
  void Fail(std::string cause);
  void FailHeaderTooLarge();
  void FailChunkFramingTooLarge();

  AnswerLimits limits_;
  Answer answer_;
  std::optional<MessageParser> parser_;
  std::size_t headerBytesLeft_ = 0;
  std::size_t chunkFramingLeft_ = 0;
  std::string held_;
  Outcome outcome_ = Outcome::NeedMore;
  std::string cause_;
  bool passedABound_ = false;
};

}  // namespace host
