#include "host/http/AnswerReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace {

using host::AnswerLimits;
using host::AnswerReader;
using Outcome = AnswerReader::Outcome;

// Small bounds, so that a line of a table shows where each one lies.
constexpr AnswerLimits kSmall{.headerBytes = 96, .chunkFramingBytes = 32, .bodyBytes = 16,
                              .interimAnswers = 2};
constexpr std::string_view kOk = "HTTP/1.1 200 OK\r\n";
constexpr std::string_view kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

std::string Text(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
  return std::string(a) + std::string(b) + std::string(c);
}

// What a reader made of an answer, in one line: "200 OK [body]" with the Location,
// Content-Encoding and interim answers when there are any; "FAIL <cause>"; "more".
std::string Summary(const AnswerReader& reader) {
  if (reader.Result() == Outcome::NeedMore) return "more";
  if (reader.Result() == Outcome::Failed) return "FAIL " + reader.Cause();
  const host::Answer& answer = reader.Get();
  std::string text = std::to_string(answer.status) + " " + answer.reason + " [" + answer.body + "]";
  if (!answer.location.empty()) text += " location=" + answer.location;
  if (!answer.contentEncoding.empty()) text += " encoding=" + answer.contentEncoding;
  if (answer.interimAnswers > 0) text += " after " + std::to_string(answer.interimAnswers);
  return text;
}

// Feeds `bytes` in pieces of `piece` bytes (the last shorter), then the end of the connection
// when `eof`; checks the held bytes after every piece.
std::string Read(std::string_view bytes, bool eof, std::size_t piece,
                 const AnswerLimits& limits = kSmall) {
  AnswerReader reader(limits);
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    reader.Put(bytes.substr(at, piece));
    EXPECT_LE(reader.HeldBytes(), reader.MaxHeldBytes()) << "after " << at + piece << " bytes";
  }
  if (eof) reader.PutEof();
  return Summary(reader);
}

struct Case {
  std::string bytes;
  bool eof;
  std::string expected;
};

const Case kCases[] = {
    // Lengths and ends.
    {Text(kOk, "Content-Length: 3\r\n\r\nabc"), false, "200 OK [abc]"},
    {Text(kOk, "Content-Length: 3\r\n\r\nabcdef"), false, "200 OK [abc]"},
    {Text(kOk, "Content-Length: 3\r\n\r\nab"), false, "more"},
    {Text(kOk, "Content-Length: 3\r\n\r\nab"), true,
     "FAIL the server closed the connection without a complete answer"},
    {Text(kOk, "\r\nuntil the end"), true, "200 OK [until the end]"},
    {Text(kOk, "\r\nuntil the end"), false, "more"},
    {"", true, "FAIL the server closed the connection without a complete answer"},
    {"HTTP/1.1 204 No Content\r\n\r\n", false, "204 No Content []"},
    {Text(kChunked, "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"), false, "200 OK [abcde]"},
    {Text(kChunked, "3;name=value\r\nabc\r\n0\r\n\r\n"), false, "200 OK [abc]"},
    {Text(kChunked, "3\r\nabc\r\n0\r\n"), true,
     "FAIL the server closed the connection without a complete answer"},
    // The fields the check reads: the first of each; trailer fields never stand in for them.
    {Text(kOk, "Location: /a\r\nLocation: /b\r\nContent-Encoding: gzip\r\nContent-Length: 0\r\n\r\n"),
     false, "200 OK [] location=/a encoding=gzip"},
    {Text(kChunked, "0\r\nLocation: /t\r\n\r\n"), false, "200 OK []"},
    // Header: 96 bytes with its empty line, and one more.
    {Text(kOk, "X: " + std::string(72, 'a') + "\r\n\r\n"), true, "200 OK []"},
    {Text(kOk, "X: " + std::string(73, 'a') + "\r\n\r\n"), true,
     "FAIL the answer's header is over 96 bytes"},
    {Text(kOk, "X: " + std::string(1000, 'a')), false, "FAIL the answer's header is over 96 bytes"},
    {"HTTP/1.1 200 " + std::string(1000, 'a'), false, "FAIL the answer's header is over 96 bytes"},
    // Chunk framing: the lines "3;x=...\r\n", "\r\n" after the data and "0\r\n\r\n" are 32 bytes
    // with 19 letters in the extension, and one more.
    {Text(kChunked, "3;x=" + std::string(19, 'a') + "\r\nabc\r\n0\r\n\r\n"), false, "200 OK [abc]"},
    {Text(kChunked, "3;x=" + std::string(20, 'a') + "\r\nabc\r\n0\r\n\r\n"), false,
     "FAIL the answer's chunk framing (chunk lines and trailer) is over 32 bytes"},
    // ... with the trailer, 27 bytes of "0\r\nX: ...\r\n\r\n" after 5 of the first chunk.
    {Text(kChunked, "1\r\na\r\n0\r\nX: " + std::string(17, 'b') + "\r\n\r\n"), false, "200 OK [a]"},
    {Text(kChunked, "1\r\na\r\n0\r\nX: " + std::string(18, 'b') + "\r\n\r\n"), false,
     "FAIL the answer's chunk framing (chunk lines and trailer) is over 32 bytes"},
    // ... counted over many chunks, not line by line.
    {Text(kChunked, "1\r\na\r\n1\r\nb\r\n1\r\nc\r\n1\r\nd\r\n1\r\ne\r\n1\r\nf\r\n1\r\ng\r\n0\r\n\r\n"),
     false, "FAIL the answer's chunk framing (chunk lines and trailer) is over 32 bytes"},
    // ... and never waited on past the bound: an endless extension, trailer, size line.
    {Text(kChunked, "1;" + std::string(1000, 'x')), false,
     "FAIL the answer's chunk framing (chunk lines and trailer) is over 32 bytes"},
    {Text(kChunked, "0\r\nX: " + std::string(1000, 'x')), false,
     "FAIL the answer's chunk framing (chunk lines and trailer) is over 32 bytes"},
    {Text(kChunked, "0\r\nX: y\r\nX: y\r\nX: y\r\nX: y\r\nX: y\r\nX: y\r\n"), false,
     "FAIL the answer's chunk framing (chunk lines and trailer) is over 32 bytes"},
    {Text(kChunked, std::string(1000, '0')), false,
     "FAIL the answer's chunk framing (chunk lines and trailer) is over 32 bytes"},
    // Body: 16 bytes, and one more, however it is framed.
    {Text(kOk, "Content-Length: 16\r\n\r\n", std::string(16, 'b')), false,
     "200 OK [" + std::string(16, 'b') + "]"},
    {Text(kOk, "Content-Length: 17\r\n\r\n"), false,
     "FAIL the answer is longer than 16 bytes; the echostr is a short number"},
    {Text(kOk, "\r\n", std::string(17, 'b')), true,
     "FAIL the answer is longer than 16 bytes; the echostr is a short number"},
    {Text(kChunked, "10\r\n" + std::string(16, 'b') + "\r\n1\r\nb\r\n0\r\n\r\n"), false,
     "FAIL the answer is longer than 16 bytes; the echostr is a short number"},
    // Interim answers: skipped, two of them; 101 is a final answer.
    {Text("HTTP/1.1 100 Continue\r\n\r\n", kOk, "Content-Length: 2\r\n\r\n42"), false,
     "200 OK [42] after 1"},
    {Text("HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\nLocation: /early\r\n\r\n"
          "HTTP/1.1 100 Continue\r\n\r\n",
          kOk, "Content-Length: 2\r\n\r\n42"),
     false, "200 OK [42] after 2"},
    {Text("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n",
          kOk, "Content-Length: 2\r\n\r\n42"),
     false, "FAIL more than 2 interim answers (1xx) before the answer"},
    {"HTTP/1.1 100 Continue\r\n\r\n", true,
     "FAIL the server closed the connection without a complete answer"},
    {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n", false, "101 Switching Protocols []"},
    // Each interim answer has a header bound of its own.
    {Text("HTTP/1.1 100 Continue\r\nX: " + std::string(66, 'a') + "\r\n\r\n", kOk, "\r\n"), true,
     "200 OK [] after 1"},
    {Text("HTTP/1.1 100 Continue\r\nX: " + std::string(1000, 'a')), false,
     "FAIL the answer's header is over 96 bytes"},
    // Beast's own verdicts.
    {Text(kChunked, "zz\r\n"), false, "FAIL the answer is not valid HTTP (bad chunk)"},
    {"HTTP/1.1 2OO OK\r\n\r\n", false, "FAIL the answer is not valid HTTP (bad status)"},
    {"<html><body>hello</body></html>\r\n\r\n", false, "FAIL the answer is not valid HTTP (bad version)"},
};

TEST(AnswerReader, EachPartOfAnAnswerWithinItsBound) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(Read(c.bytes, c.eof, std::max<std::size_t>(c.bytes.size(), 1)), c.expected);
  }
}

// However the bytes are split, the same answer or the same cause: as two pieces split at every
// place, and byte by byte.
TEST(AnswerReader, TheOutcomeDoesNotDependOnHowTheBytesAreSplit) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(Read(c.bytes, c.eof, 1), c.expected);
    for (std::size_t at = 1; at < std::min<std::size_t>(c.bytes.size(), 160); ++at) {
      AnswerReader reader(kSmall);
      reader.Put(std::string_view(c.bytes).substr(0, at));
      EXPECT_LE(reader.HeldBytes(), reader.MaxHeldBytes());
      reader.Put(std::string_view(c.bytes).substr(at));
      if (c.eof) reader.PutEof();
      EXPECT_EQ(Summary(reader), c.expected) << "split at " << at;
    }
  }
}

// With the real bounds, an endless part fails once its bound is passed, read as a connection
// reads it; no more than the bound is held at any time.
TEST(AnswerReader, AnEndlessPartEndsAtItsBound) {
  const std::string endless[] = {
      Text(kOk, "X-Endless: ", std::string(1 << 20, 'a')),
      Text(kChunked, "1;", std::string(1 << 20, 'a')),
      Text(kChunked, "0\r\nX-Endless: ", std::string(1 << 20, 'a')),
      Text(kChunked, std::string(1 << 20, '0')),
      Text(kChunked, "0\r\n", [] {
        std::string fields;
        while (fields.size() < (1 << 20)) fields += "X-Field: value\r\n";
        return fields;
      }()),
  };
  for (const std::string& bytes : endless) {
    SCOPED_TRACE(bytes.substr(0, 80));
    AnswerReader reader;
    std::size_t put = 0;
    while (put < bytes.size() && reader.Put(std::string_view(bytes).substr(put, 16 * 1024)) ==
                                     Outcome::NeedMore) {
      put += 16 * 1024;
      ASSERT_LE(reader.HeldBytes(), host::kCheckMaxHeaderBytes);
    }
    EXPECT_EQ(reader.Result(), Outcome::Failed);
    EXPECT_LE(put, 16 * 1024u) << "bytes read before the failure";
    EXPECT_NE(reader.Cause().find("is over 8192 bytes"), std::string::npos) << reader.Cause();
  }
}

}  // namespace
