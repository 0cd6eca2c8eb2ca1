// Reads one request from the bytes of a connection with the host's limits and framing rules
// (shared by the sessions, the tests and the fuzz target, so that all of them parse alike).
//
// Beast's parser does the reading; this class feeds it and adds what it lacks:
//   - Bounded waiting. Beast keeps no limit on a chunk's size line or on the trailer section,
//     and waits for either to end however many bytes that takes: every byte of it stays in the
//     connection's buffer. Here the bytes it waits on are counted, and once they reach the
//     limit of what it waits for (the header limit for the header section, kMaxChunkLineBytes
//     for a chunk line, what the header section left for the trailer section) the request
//     fails. So the unread input of a connection stays below the header limit plus one read,
//     except for body bytes, which the parser takes as they come. A chunk line or trailer
//     section that arrives whole is held to the same limits, so that what is accepted does not
//     depend on how the bytes were split. The header section is handed over in pieces no
//     larger than what is left of the header limit, since Beast counts its limit afresh for the
//     fields after the request line.
//   - Trailer fields are dropped: Beast hands them to the same hook as header fields and would
//     merge them into the request, where they could pose as any header (a cookie, a forwarded
//     address). They still count against the field limit.
//   - RFC 9112 framing that Beast accepts: a Transfer-Encoding other than exactly "chunked"
//     (Beast takes any list ending in chunked, and ignores other codings, which leaves the body
//     to be read as the next request), Transfer-Encoding in HTTP/1.0, obsolete line folding
//     (Beast joins the lines), a missing or repeated Host. Empty lines before the request line
//     are skipped, a few of them.
//   - The body budget shared by all connections (optional).
// The errors it adds are host::FramingError values; Beast's own come through as they are.
#pragma once

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstddef>
#include <string_view>

#include "host/base/Limits.h"
#include "host/http/ByteBudget.h"
#include "host/http/HttpTypes.h"

namespace host {

class RequestParser {
 public:
  // `budget` none: bodies are bounded only by the body limit.
  explicit RequestParser(const ServerLimits& limits, ByteBudget* budget = nullptr);

  // Parses what it can of `input` (the connection's unread bytes, from the first byte not yet
  // taken) and returns how many bytes it took. The error is http::error::need_more when the
  // request needs more bytes than `input` holds; then the bytes not taken must be offered again
  // with more behind them.
  std::size_t Put(boost::asio::const_buffer input, boost::beast::error_code& error);
  // The client ended its side of the connection. end_of_stream when nothing but empty lines
  // came, partial_message in the middle of a request.
  void PutEof(boost::beast::error_code& error);

  bool IsHeaderDone() const { return parser_.is_header_done(); }
  bool IsDone() const { return parser_.is_done(); }
  // The request read so far (method, target and version once the request line is in); its
  // header fields are in Headers().
  const HttpRequest& Get() const { return parser_.get(); }
  // The header fields read so far, in the order they arrived.
  const HeaderFields& Headers() const { return parser_.headers; }

  // The complete request; the parser is spent afterwards.
  ParsedRequest TakeRequest() {
    return {parser_.release(), std::move(parser_.headers), parser_.headerKeepAlive};
  }
  // The body's share of the budget, to be held until the request has been answered.
  ByteBudget::Reservation TakeBodyReservation() { return std::move(parser_.reservation); }

 private:
  // Beast's parser with hooks for each field and each chunk.
  class Parser : public http::request_parser<RequestBody> {
   public:
    Parser(const ServerLimits& limits, ByteBudget* budget);

    HeaderFields headers;
    ByteBudget::Reservation reservation;
    std::size_t hosts = 0;
    // What the header section says of keeping the connection (a trailer field has no say).
    bool headerKeepAlive = true;
    bool chunkLineRead = false;  // a chunk's size line was read by the last call

   private:
    void on_field_impl(http::field name, boost::beast::string_view nameText,
                       boost::beast::string_view value, boost::beast::error_code& error) override;
    void on_chunk_header_impl(std::uint64_t size, boost::beast::string_view extensions,
                              boost::beast::error_code& error) override;

    std::size_t fieldsLeft_;
    ByteBudget* budget_;
  };

  // The request line and the header fields are in: the checks that need all of them.
  void CheckHeader(boost::beast::error_code& error);
  // Beast waits for more than `waiting` (its bytes not taken): fails when those already reach
  // the limit of what it waits for.
  void CheckWaiting(std::string_view waiting, boost::beast::error_code& error) const;
  // Beast has read a chunk's size line, and with the last one the trailer section, from `part`
  // (the bytes it took): fails when they are longer than waiting for them would have been let be.
  void CheckChunkLine(std::string_view part, boost::beast::error_code& error) const;
  // The most bytes the last chunk's line and the trailer section may take together.
  std::size_t TrailerLimit() const { return std::max(headerBytesLeft_, chunkLineLimit_); }

  Parser parser_;
  ByteBudget* budget_;
  std::size_t headerBytesLeft_;
  std::size_t chunkLineLimit_;
  std::size_t emptyLinesLeft_;
  bool started_ = false;  // the request line has begun
};

}  // namespace host
