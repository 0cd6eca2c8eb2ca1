#include "host/http/AnswerReader.h"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>

namespace host {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;

std::string Bytes(std::size_t count) { return std::to_string(count) + " bytes"; }

bool IsInterim(unsigned status) { return status / 100 == 1 && status != 101; }

}  // namespace

std::string AnswerTooLongCause(std::size_t bodyBytes, std::string_view note) {
  return "the answer is longer than " + Bytes(bodyBytes) + (note.empty() ? "" : "; ") +
         std::string(note);
}

std::string HeaderTooLargeCause(std::size_t headerBytes) {
  return "the answer's header is over " + Bytes(headerBytes);
}

std::string ClosedTooSoonCause() {
  return "the server closed the connection without a complete answer";
}

AnswerReader::MessageParser::MessageParser(const AnswerLimits& limits, Answer& answer)
    : answer_(answer) {
  // One part of the answer per call of put (the header, a chunk's line, a piece of the body, the
  // last chunk with the trailer), so that the bytes of each part can be told apart.
  eager(false);
  header_limit(static_cast<std::uint32_t>(limits.headerBytes));
  body_limit(static_cast<std::uint64_t>(limits.bodyBytes));
}

void AnswerReader::MessageParser::on_response_impl(int code, beast::string_view reason, int,
                                                   beast::error_code&) {
  answer_.status = static_cast<unsigned>(code);
  answer_.reason.assign(reason.data(), reason.size());
}

void AnswerReader::MessageParser::on_field_impl(http::field name, beast::string_view,
                                                beast::string_view value, beast::error_code&) {
  // A trailer field: the check reads none, and one must not stand in for a header field.
  if (is_header_done()) return;
  if (name == http::field::location && !locationSeen_) {
    locationSeen_ = true;
    answer_.location.assign(value.data(), value.size());
  } else if (name == http::field::content_encoding && !contentEncodingSeen_) {
    contentEncodingSeen_ = true;
    answer_.contentEncoding.assign(value.data(), value.size());
  }
}

std::size_t AnswerReader::MessageParser::on_body_impl(beast::string_view body,
                                                      beast::error_code&) {
  // Beast has checked the body against the body limit.
  answer_.body.append(body.data(), body.size());
  bodyTaken += body.size();
  return body.size();
}

std::size_t AnswerReader::MessageParser::on_chunk_body_impl(std::uint64_t, beast::string_view body,
                                                            beast::error_code& error) {
  return on_body_impl(body, error);
}

AnswerReader::AnswerReader(const AnswerLimits& limits) : limits_(limits) { StartMessage(); }

std::size_t AnswerReader::MaxHeldBytes() const {
  return std::max(limits_.headerBytes, limits_.chunkFramingBytes);
}

void AnswerReader::StartMessage() {
  const std::size_t interim = answer_.interimAnswers;
  answer_ = Answer{};
  answer_.interimAnswers = interim;
  parser_.emplace(limits_, answer_);
  headerBytesLeft_ = limits_.headerBytes;
  chunkFramingLeft_ = limits_.chunkFramingBytes;
}

AnswerReader::Outcome AnswerReader::Put(std::string_view bytes) {
  while (outcome_ == Outcome::NeedMore && !bytes.empty()) {
    if (held_.empty()) {
      bytes.remove_prefix(Parse(bytes));
      // What is left begins a part that can still end within its bound, which is no more than
      // MaxHeldBytes.
      if (outcome_ == Outcome::NeedMore) held_.assign(bytes);
      break;
    }
    // Beast needs the whole part in one buffer: the bytes it waits on, then as many more as may
    // be held.
    const std::size_t more = std::min(bytes.size(), MaxHeldBytes() - held_.size());
    held_.append(bytes.substr(0, more));
    bytes.remove_prefix(more);
    held_.erase(0, Parse(held_));
  }
  if (outcome_ != Outcome::NeedMore) held_.clear();
  return outcome_;
}

AnswerReader::Outcome AnswerReader::PutEof() {
  if (outcome_ != Outcome::NeedMore) return outcome_;
  // A body without a length ends here; anything else is cut short.
  beast::error_code error;
  if (held_.empty() && parser_->got_some()) parser_->put_eof(error);
  if (held_.empty() && parser_->got_some() && !error && parser_->is_done())
    outcome_ = Outcome::Done;
  else
    Fail(ClosedTooSoonCause());
  held_.clear();
  return outcome_;
}

std::size_t AnswerReader::Parse(std::string_view bytes) {
  std::size_t taken = 0;
  while (outcome_ == Outcome::NeedMore && taken < bytes.size()) {
    const bool inHeader = !parser_->is_header_done();
    std::string_view offered = bytes.substr(taken);
    // Beast counts its header limit afresh after the status line: it is offered no more than
    // what is left of the header's bound.
    if (inHeader) offered = offered.substr(0, headerBytesLeft_);
    parser_->bodyTaken = 0;
    beast::error_code error;
    const std::size_t used =
        parser_->put(boost::asio::buffer(offered.data(), offered.size()), error);
    taken += used;
    if (inHeader) {
      headerBytesLeft_ -= used;
    } else if (parser_->chunked()) {
      const std::size_t framing = used - parser_->bodyTaken;
      if (framing > chunkFramingLeft_) {
        FailChunkFramingTooLarge();
        break;
      }
      chunkFramingLeft_ -= framing;
    }
    // Beast takes nothing without saying so only when it waits for more.
    if (error == http::error::need_more || (!error && used == 0 && !parser_->is_done())) {
      CheckWaiting(bytes.size() - taken);
      break;
    }
    if (error == http::error::header_limit) {
      FailHeaderTooLarge();
    } else if (error == http::error::body_limit) {
      passedABound_ = true;
      Fail(AnswerTooLongCause(limits_.bodyBytes, limits_.bodyNote));
    } else if (error) {
      Fail("the answer is not valid HTTP (" + error.message() + ")");
    } else if (parser_->is_done()) {
      if (!IsInterim(answer_.status)) {
        outcome_ = Outcome::Done;
      } else if (++answer_.interimAnswers > limits_.interimAnswers) {
        passedABound_ = true;
        Fail("more than " + std::to_string(limits_.interimAnswers) +
             " interim answers (1xx) before the answer");
      } else {
        StartMessage();
      }
    }
  }
  return taken;
}

void AnswerReader::CheckWaiting(std::size_t waiting) {
  // The part waited on takes these bytes and at least one more.
  if (!parser_->is_header_done()) {
    if (waiting >= headerBytesLeft_) FailHeaderTooLarge();
  } else if (parser_->chunked()) {
    if (waiting >= chunkFramingLeft_) FailChunkFramingTooLarge();
  } else if (waiting > 0) {
    // Beast takes a body with a length, or one up to the end of the connection, as it comes: it
    // never waits on bytes of it. Failing here keeps the bound should that change.
    Fail("the answer's body could not be read as it came");
  }
}

void AnswerReader::FailHeaderTooLarge() {
  passedABound_ = true;
  Fail(HeaderTooLargeCause(limits_.headerBytes));
}

void AnswerReader::FailChunkFramingTooLarge() {
  passedABound_ = true;
  Fail("the answer's chunk framing (chunk lines and trailer) is over " +
       Bytes(limits_.chunkFramingBytes));
}

void AnswerReader::Fail(std::string cause) {
  outcome_ = Outcome::Failed;
  cause_ = std::move(cause);
}

}  // namespace host
