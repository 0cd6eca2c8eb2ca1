/*
 * Tests RequestParser the way a connection drives it, with Feed handing it bytes in reads of a
 * chosen size and keeping whatever Put leaves unused. The tests check several things. Endless or
 * oversized input must fail with a specific error while the unread bytes stay bounded. The header
 * limit counts the request line and fields together, and trailer fields are counted against the
 * field limit but never reach the parsed headers. Leading empty lines are tolerated up to
 * kMaxLeadingEmptyLines. A shared ByteBudget is reserved as bodies are announced and released with
 * the parser or its reservation. Read errors map to fixed statuses through StatusForReadError.
 */
#include "host/http/RequestParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/http/ForwardedClient.h"
#include "host/http/FramingError.h"
#include "host/bridge/RequestConversion.h"

namespace {

using boost::beast::error_code;
using host::ByteBudget;
using host::FramingError;
using host::RequestParser;
using host::ServerLimits;
namespace http = host::http;

// What became of bytes fed to a parser the way a connection feeds it: `readSize` bytes per read,
// each read appended to the unread bytes, which are offered whole.
struct Fed {
  error_code error;          // need_more: every byte was offered and the request is not done
  std::size_t mostUnread = 0;  // the largest the connection's buffer became
  std::size_t offered = 0;     // bytes that arrived before the parser was done or failed
};

// Returns on the first result other than need_more, or with need_more once all of input was
// offered. The parser keeps its state between calls, so the same parser can be fed more input
// afterwards, as the budget test does.
Fed Feed(RequestParser& parser, std::string_view input, std::size_t readSize) {
  Fed fed;
  std::string buffer;
  for (;;) {
    // The first call offers an empty buffer, so a read happens only once the parser reports
    // need_more. Bytes Put leaves unused stay at the front for the next call, as a connection's
    // buffer keeps them.
    const std::size_t used = parser.Put(boost::asio::buffer(buffer), fed.error);
    buffer.erase(0, used);
    // Stops on any other result, success included, or once the whole input has gone in; need_more
    // at that point means the input ended before the request did.
    if (fed.error != http::error::need_more || fed.offered == input.size()) return fed;
    const std::size_t read = std::min(readSize, input.size() - fed.offered);
    buffer.append(input.substr(fed.offered, read));
    fed.offered += read;
    // Measured right after the append, so with read size r it is at most what the parser left
    // unread plus r.
    fed.mostUnread = std::max(fed.mostUnread, buffer.size());
  }
}

// Builds `times` copies of `text` back to back; zero times gives an empty string.
std::string Repeat(std::string_view text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// The head ends with its blank line, so whatever is appended is read as chunk size lines, chunk
// data or trailers.
const std::string kChunkedHead =
    "POST /f HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n";

// Each case must fail with its own error before the unread bytes outgrow the limit that governs
// that part of the message, for both tiny reads and full-size reads.
TEST(RequestParser, WhatItWaitsForStaysBelowItsLimitHoweverLongItRuns) {
  const ServerLimits limits;
  const std::size_t kHeaderCap = limits.maxHeaderBytes;
  const std::size_t kChunkLineCap = limits.maxChunkLineBytes;
  const std::size_t kMiB = 1024 * 1024;
  const struct {
    const char* name;
    std::string input;
    error_code error;
    std::size_t cap;  // the unread bytes stay below this while it waits
  } cases[] = {
      {"a chunk extension that never ends", kChunkedHead + "1;" + std::string(kMiB, 'e'),
       FramingError::ChunkLineTooLong, kChunkLineCap},
      {"chunk size digits that never end", kChunkedHead + std::string(kMiB, '1'),
       FramingError::ChunkLineTooLong, kChunkLineCap},
      {"an extension after some chunks", kChunkedHead + "3\r\nabc\r\n2;x=" + std::string(kMiB, 'v'),
       FramingError::ChunkLineTooLong, kChunkLineCap},
      {"trailer lines that never end", kChunkedHead + "0\r\n" + Repeat("X-T: v\r\n", 200'000),
       FramingError::TrailerTooLarge, kHeaderCap},
      {"one trailer line over 64 KiB", kChunkedHead + "0\r\nX-Big: " + std::string(70'000, 'b') +
                                           "\r\n\r\n",
       FramingError::TrailerTooLarge, kHeaderCap},
      {"many small trailer fields within the bytes",
       kChunkedHead + "1\r\nx\r\n0\r\n" + Repeat("t:\r\n", 150) + "\r\n", FramingError::TooManyFields,
       kHeaderCap},
      {"a header line that never ends", "GET / HTTP/1.1\r\nX: " + std::string(kMiB, 'h'),
       http::error::header_limit, kHeaderCap},
      {"a request line that never ends", "GET /" + std::string(kMiB, 'a'), http::error::header_limit,
       kHeaderCap},
      {"header fields that never end",
       "GET / HTTP/1.1\r\n" + Repeat("X-F: " + std::string(200, 'v') + "\r\n", 10'000),
       http::error::header_limit, kHeaderCap},
      {"many small header fields within the bytes",
       "GET / HTTP/1.1\r\nHost: h\r\n" + Repeat("a:\r\n", 100) + "\r\n", FramingError::TooManyFields,
       kHeaderCap},
      {"empty lines that never end", Repeat("\r\n", 100'000), FramingError::TooManyEmptyLines, 2},
  };
  for (const auto& c : cases) {
    // Reads of 7 bytes split every token across calls, while kReadChunkBytes offers as much at
    // once as a connection would.
    for (const std::size_t readSize : {std::size_t{7}, host::kReadChunkBytes}) {
      RequestParser parser{limits};
      const Fed fed = Feed(parser, c.input, readSize);
      EXPECT_EQ(fed.error, c.error) << c.name << ", reads of " << readSize << ": " << fed.error.message();
      // The last read may sit on top of a remainder just under the cap, hence cap + readSize. For
      // example, empty lines read 7 at a time may reach 2 + 7 = 9 bytes.
      EXPECT_LE(fed.mostUnread, c.cap + readSize) << c.name << ", reads of " << readSize;
      EXPECT_FALSE(parser.IsDone()) << c.name;
    }
  }
}

TEST(RequestParser, HeaderLimitCoversTheRequestLineAndTheFieldsTogether) {
  const ServerLimits limits;
  const std::string line = "GET /" + std::string(4000, 'a') + " HTTP/1.1\r\n";
  const std::string host = "Host: h\r\n";
  const std::size_t fill = limits.maxHeaderBytes - line.size() - host.size() - std::string("X: \r\n\r\n").size();
  for (const std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
    const std::string request = line + host + "X: " + std::string(fill + extra, 'x') + "\r\n\r\n";
    // Reads the size of the request line hand the fields over separately from the line, while one
    // read hands over everything; the total must be counted the same in both.
    for (const std::size_t readSize : {line.size(), request.size()}) {
      RequestParser parser{limits};
      const Fed fed = Feed(parser, request, readSize);
      if (extra == 0) {
        EXPECT_FALSE(fed.error) << readSize << ": " << fed.error.message();
        EXPECT_TRUE(parser.IsDone()) << readSize;
      } else {
        EXPECT_EQ(fed.error, http::error::header_limit) << readSize << ": " << fed.error.message();
      }
    }
  }
}

// Trailer fields that repeat Cookie, Host and the forwarding headers, or add Content-Type, must
// change neither the parsed headers, the packet made from them, nor the resolved client.
TEST(RequestParser, TrailerFieldsNeverReachTheRequestOrTheClientItNames) {
  const std::string head =
      "POST /form HTTP/1.1\r\nHost: real.example\r\nTransfer-Encoding: chunked\r\n"
      "Cookie: WXSESSION=own\r\nX-Forwarded-For: 203.0.113.7\r\n\r\n";
  const std::string body = "3\r\na=1\r\n0\r\n";
  const std::string trailer =
      "Cookie: WXSESSION=stolen\r\nHost: evil.example\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nX-Forwarded-For: 198.51.100.66\r\n"
      "X-Forwarded-Proto: https\r\nX-Real-IP: 198.51.100.67\r\n";
  const auto parse = [](const std::string& raw) {
    RequestParser parser{ServerLimits{}};
    const Fed fed = Feed(parser, raw, raw.size());
    EXPECT_FALSE(fed.error) << fed.error.message();
    EXPECT_TRUE(parser.IsDone());
    return parser.TakeRequest();
  };
  const host::ParsedRequest plain = parse(head + body + "\r\n");
  const host::ParsedRequest trailed = parse(head + body + trailer + "\r\n");
  // Both requests must produce the same packet for the same peer address.
  EXPECT_EQ(host::ToRequestPacket(trailed, "127.0.0.1"), host::ToRequestPacket(plain, "127.0.0.1"));
  EXPECT_EQ(host::HeaderValue(trailed.headers, "Cookie"), "WXSESSION=own");
  EXPECT_EQ(host::HeaderValue(trailed.headers, "Host"), "real.example");
  EXPECT_EQ(host::HeaderValue(trailed.headers, "Content-Type"), "");
  // Host, Transfer-Encoding, Cookie and X-Forwarded-For come from the head; none of the six
  // trailer fields was added.
  EXPECT_EQ(trailed.headers.size(), 4u);
  host::TrustedProxies trusted;
  trusted.Add("127.0.0.1");
  // With the peer trusted, the address comes from the head's X-Forwarded-For. TLS stays off
  // because only the trailer claimed https.
  const auto origin = host::ResolveClientOrigin(true, "127.0.0.1", trailed.headers, trusted);
  EXPECT_EQ(origin.address, "203.0.113.7");
  EXPECT_FALSE(origin.tls);
}

TEST(RequestParser, HeaderAndTrailerFieldsShareTheFieldLimit) {
  ServerLimits limits;
  // The head holds three fields (Host, Transfer-Encoding, A), so three trailer fields reach the
  // limit of 6 exactly and a fourth makes 7.
  limits.maxHeaderFields = 6;
  const std::string head = "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\nA: 1\r\n\r\n0\r\n";
  for (const auto& [trailers, fits] : {std::pair{"B: 2\r\nC: 3\r\nD: 4\r\n", true},
                                       std::pair{"B: 2\r\nC: 3\r\nD: 4\r\nE: 5\r\n", false}}) {
    RequestParser parser{limits};
    const std::string raw = head + trailers + "\r\n";
    const Fed fed = Feed(parser, raw, raw.size());
    if (fits)
      EXPECT_FALSE(fed.error) << fed.error.message();
    else
      EXPECT_EQ(fed.error, FramingError::TooManyFields) << fed.error.message();
  }
}

TEST(RequestParser, EmptyLinesBeforeTheRequestLineAreSkippedAFewTimes) {
  const std::string request = "GET / HTTP/1.1\r\nHost: h\r\n\r\n";
  // Runs one past kMaxLeadingEmptyLines so both the last accepted count and the first refused
  // count are tried. Reads of 1 and 3 bytes cut the CRLF pairs apart.
  for (std::size_t lines = 0; lines <= host::kMaxLeadingEmptyLines + 1; ++lines) {
    for (const std::size_t readSize : {std::size_t{1}, std::size_t{3}, std::size_t{100}}) {
      RequestParser parser{ServerLimits{}};
      const Fed fed = Feed(parser, Repeat("\r\n", lines) + request, readSize);
      if (lines <= host::kMaxLeadingEmptyLines) {
        EXPECT_FALSE(fed.error) << lines << " lines: " << fed.error.message();
        EXPECT_TRUE(parser.IsDone()) << lines;
      } else {
        EXPECT_EQ(fed.error, FramingError::TooManyEmptyLines) << lines;
      }
    }
  }
  // A connection that ends after empty lines ended between requests.
  RequestParser parser{ServerLimits{}};
  // One empty line plus a lone CR is not a request yet, so the parser waits.
  EXPECT_EQ(Feed(parser, "\r\n\r", 100).error, http::error::need_more);
  error_code error;
  // End of input after only empty lines, even mid-CRLF, counts as end_of_stream rather than a
  // cut-off message.
  parser.PutEof(error);
  EXPECT_EQ(error, http::error::end_of_stream);
}

// One budget of 100 bytes is shared by several parsers. A Content-Length is reserved as soon as
// its head is read, and a request that would overflow the budget is refused without taking
// anything. A parser's share goes back when the parser is destroyed or when the reservation taken
// from it is released.
TEST(RequestParser, BodyBudgetIsTakenAsTheBodyIsAnnouncedAndGivenBackWithTheRequest) {
  ByteBudget budget(100);
  const auto post = [](std::size_t length) {
    return "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  };
  RequestParser first{ServerLimits{}, &budget};
  // Only the head was sent, so the parser still waits for the body, yet its 60 bytes are already
  // reserved.
  EXPECT_EQ(Feed(first, post(60), 1000).error, http::error::need_more);
  EXPECT_EQ(budget.InUse(), 60u);
  {
    RequestParser second{ServerLimits{}, &budget};
    // 60 + 41 = 101 exceeds 100, so it is refused and the total stays unchanged.
    EXPECT_EQ(Feed(second, post(41), 1000).error, FramingError::BodyBudgetExhausted);
    EXPECT_EQ(budget.InUse(), 60u);
    RequestParser fits{ServerLimits{}, &budget};
    EXPECT_EQ(Feed(fits, post(40), 1000).error, http::error::need_more);
    // 60 + 40 fills the budget exactly, which is allowed.
    EXPECT_EQ(budget.InUse(), 100u);
  }
  EXPECT_EQ(budget.InUse(), 60u);  // given back by the parser that went away

  EXPECT_FALSE(Feed(first, post(60) + std::string(60, 'b'), 1000).error);
  // Taking the request does not release the body's share; it lasts until this reservation is
  // released.
  ByteBudget::Reservation held = first.TakeBodyReservation();
  const host::ParsedRequest request = first.TakeRequest();
  EXPECT_EQ(request.message.body().size(), 60u);
  EXPECT_EQ(budget.InUse(), 60u);  // held until the request is answered
  held.Release();
  EXPECT_EQ(budget.InUse(), 0u);

  // A chunked body takes its share chunk by chunk.
  RequestParser chunked{ServerLimits{}, &budget};
  // Chunk sizes are hex: 0x1e is 30 and 0x32 is 50, taking 80. The third, 0x15 = 21, would make
  // 101 and is refused on its size line, before its data.
  const std::string chunks = kChunkedHead + "1e\r\n" + std::string(30, 'c') + "\r\n32\r\n" +
                             std::string(50, 'c') + "\r\n15\r\n";
  EXPECT_EQ(Feed(chunked, chunks, 1000).error, FramingError::BodyBudgetExhausted);
  EXPECT_EQ(budget.InUse(), 80u);
  RequestParser bodiless{ServerLimits{}, &budget};
  // A zero-length body needs no share, so it passes while the failed chunked parser still holds 80
  // of 100.
  EXPECT_FALSE(Feed(bodiless, post(0), 1000).error);
}

// Framing faults get 400, field and trailer limits 431, an oversized body 413, an unsupported
// coding 501 and an exhausted budget 503. status::unknown marks a client that left.
TEST(RequestParser, ReadErrorsMapToTheirAnswers) {
  using host::StatusForReadError;
  const struct {
    error_code error;
    http::status status;
  } cases[] = {
      {FramingError::TooManyEmptyLines, http::status::bad_request},
      {FramingError::ObsoleteLineFolding, http::status::bad_request},
      {FramingError::MissingHost, http::status::bad_request},
      {FramingError::DuplicateHost, http::status::bad_request},
      {FramingError::UnsupportedTransferCoding, http::status::not_implemented},
      {FramingError::EmptyTransferEncoding, http::status::bad_request},
      {FramingError::TransferEncodingInHttp10, http::status::bad_request},
      {FramingError::TooManyFields, http::status::request_header_fields_too_large},
      {FramingError::ChunkLineTooLong, http::status::bad_request},
      {FramingError::TrailerTooLarge, http::status::request_header_fields_too_large},
      {FramingError::BodyBudgetExhausted, http::status::service_unavailable},
      {http::error::header_limit, http::status::request_header_fields_too_large},
      {http::error::body_limit, http::status::payload_too_large},
      {http::error::bad_transfer_encoding, http::status::bad_request},
      {http::error::bad_chunk, http::status::bad_request},
      // The client went away: nothing to answer.
      {http::error::end_of_stream, http::status::unknown},
      {http::error::partial_message, http::status::unknown},
      {boost::asio::error::connection_reset, http::status::unknown},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StatusForReadError(c.error), c.status) << c.error.message();
}

}  // namespace
