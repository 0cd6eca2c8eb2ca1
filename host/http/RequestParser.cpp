#include "host/http/RequestParser.h"

#include <algorithm>
#include <boost/beast/core/string.hpp>

#include "host/http/FramingError.h"
#include "wxtext/AsciiCase.h"
#include "wxtext/HexDigit.h"

namespace host {
namespace {

// The header fields a request is given room for when its first field comes.
constexpr std::size_t kFieldsReservedAtFirst = 16;

// A field value continued on the next line: a line break followed by a space or tab. Only the
// bytes of a header or trailer section are looked at, where a line break can only end a line.
bool HasObsoleteFolding(std::string_view section) {
  for (std::size_t at = section.find("\r\n"); at != std::string_view::npos;
       at = section.find("\r\n", at + 2)) {
    if (at + 2 < section.size() && (section[at + 2] == ' ' || section[at + 2] == '\t')) return true;
  }
  return false;
}

// The bytes that Beast waits on in a chunked body begin a last chunk (size 0, so the trailer
// section follows) rather than a chunk with data. They start with the line break that ends the
// previous chunk's data, if any.
bool BeginsLastChunk(std::string_view waiting) {
  if (waiting.starts_with("\r\n")) waiting.remove_prefix(2);
  const std::size_t digits =
      std::find_if_not(waiting.begin(), waiting.end(),
                       [](char c) { return wxtext::HexDigitValue(c) >= 0; }) -
      waiting.begin();
  if (digits == 0 || digits == waiting.size()) return false;
  return waiting.substr(0, digits).find_first_not_of('0') == std::string_view::npos;
}

}  // namespace

RequestParser::Parser::Parser(const ServerLimits& limits, ByteBudget* budget)
    : fieldsLeft_(limits.maxHeaderFields), budget_(budget) {
  header_limit(static_cast<std::uint32_t>(limits.maxHeaderBytes));
  body_limit(static_cast<std::uint64_t>(limits.maxBodyBytes));
}

void RequestParser::Parser::on_field_impl(http::field name, boost::beast::string_view nameText,
                                          boost::beast::string_view value,
                                          boost::beast::error_code& error) {
  if (fieldsLeft_ == 0) {
    error = FramingError::TooManyFields;
    return;
  }
  --fieldsLeft_;
  // A trailer field: never part of the request (RFC 9110 section 6.5.1 lets a recipient drop
  // them, and nothing here asks for them).
  if (is_header_done()) return;
  if (name == http::field::host && ++hosts > 1) {
    error = FramingError::DuplicateHost;
    return;
  }
  if (name == http::field::transfer_encoding) {
    // Beast has already refused a second Transfer-Encoding after "chunked" and one beside
    // Content-Length; what is left is a coding it would take or ignore.
    if (get().version() < 11) {
      error = FramingError::TransferEncodingInHttp10;
      return;
    }
    if (value.empty()) {
      error = FramingError::EmptyTransferEncoding;
      return;
    }
    if (!wxtext::EqualsIgnoringAsciiCase(value, "chunked")) {
      error = FramingError::UnsupportedTransferCoding;
      return;
    }
  }
  // Room for the fields of most requests at once, rather than room grown field by field.
  if (headers.empty()) headers.reserve(std::min(fieldsLeft_ + 1, kFieldsReservedAtFirst));
  headers.push_back(
      {std::string(nameText.data(), nameText.size()), std::string(value.data(), value.size())});
}

void RequestParser::Parser::on_chunk_header_impl(std::uint64_t size, boost::beast::string_view,
                                                 boost::beast::error_code& error) {
  chunkLineRead = true;
  // Beast has checked the size against the body limit, so it fits in std::size_t.
  if (budget_ != nullptr && size > 0 &&
      !reservation.Grow(*budget_, static_cast<std::size_t>(size)))
    error = FramingError::BodyBudgetExhausted;
}

RequestParser::RequestParser(const ServerLimits& limits, ByteBudget* budget)
    : parser_(limits, budget),
      budget_(budget),
      headerBytesLeft_(limits.maxHeaderBytes),
      chunkLineLimit_(limits.maxChunkLineBytes),
      emptyLinesLeft_(limits.maxLeadingEmptyLines) {}

std::size_t RequestParser::Put(boost::asio::const_buffer input, boost::beast::error_code& error) {
  const char* const begin = static_cast<const char*>(input.data());
  std::string_view rest(begin, input.size());
  const auto taken = [&] { return static_cast<std::size_t>(rest.data() - begin); };
  error = {};
  if (!started_) {
    while (rest.starts_with("\r\n")) {
      if (emptyLinesLeft_ == 0) {
        error = FramingError::TooManyEmptyLines;
        return taken();
      }
      --emptyLinesLeft_;
      rest.remove_prefix(2);
    }
    if (rest.empty() || rest == "\r") {
      error = http::error::need_more;
      return taken();
    }
    started_ = true;
  }
  // Beast reads one part of the request per call (the request line and header, a chunk's line,
  // its data, the last chunk and trailer): the checks run between the parts.
  while (!parser_.is_done()) {
    if (rest.empty()) {
      error = http::error::need_more;
      break;
    }
    const bool inHeader = !parser_.is_header_done();
    const std::string_view offered = inHeader ? rest.substr(0, headerBytesLeft_) : rest;
    parser_.chunkLineRead = false;
    const std::size_t used = parser_.put(boost::asio::buffer(offered.data(), offered.size()), error);
    const std::string_view part = rest.substr(0, used);
    rest.remove_prefix(used);
    if (inHeader) headerBytesLeft_ -= used;
    // The header section, or the last chunk with the trailer section (a chunked body ends with
    // them): Beast unfolds folded lines.
    const bool fieldSection = inHeader || (parser_.is_done() && parser_.chunked());
    if (fieldSection && HasObsoleteFolding(part)) {
      error = FramingError::ObsoleteLineFolding;
      break;
    }
    if (error == http::error::need_more) {
      CheckWaiting(rest, error);
      break;
    }
    if (error) break;
    if (parser_.chunkLineRead) {
      CheckChunkLine(part, error);
      if (error) break;
    }
    if (inHeader && parser_.is_header_done()) {
      CheckHeader(error);
      if (error) break;
    }
    if (used == 0 && !parser_.is_done()) {
      error = http::error::need_more;
      break;
    }
  }
  return taken();
}

void RequestParser::CheckHeader(boost::beast::error_code& error) {
  parser_.headerKeepAlive = parser_.keep_alive();
  if (parser_.get().version() >= 11 && parser_.hosts == 0) {
    error = FramingError::MissingHost;
    return;
  }
  // The body is announced whole: its share of the budget is taken before any of it is buffered.
  // (Beast's own body limit has been checked already.)
  if (const auto length = parser_.content_length();
      budget_ != nullptr && length && *length > 0 &&
      !parser_.reservation.Grow(*budget_, static_cast<std::size_t>(*length)))
    error = FramingError::BodyBudgetExhausted;
}

void RequestParser::CheckWaiting(std::string_view waiting, boost::beast::error_code& error) const {
  if (!parser_.is_header_done()) {
    // Beast was offered no more than what is left of the header limit.
    if (waiting.size() >= headerBytesLeft_) error = http::error::header_limit;
  } else if (parser_.chunked()) {
    if (BeginsLastChunk(waiting)) {
      if (waiting.size() >= TrailerLimit()) error = FramingError::TrailerTooLarge;
    } else if (waiting.size() >= chunkLineLimit_) {
      error = FramingError::ChunkLineTooLong;
    }
  }
}

void RequestParser::CheckChunkLine(std::string_view part, boost::beast::error_code& error) const {
  if (parser_.is_done()) {
    if (part.size() > TrailerLimit()) error = FramingError::TrailerTooLarge;
  } else if (part.size() > chunkLineLimit_) {
    error = FramingError::ChunkLineTooLong;
  }
}

void RequestParser::PutEof(boost::beast::error_code& error) {
  if (!started_) {
    error = http::error::end_of_stream;
    return;
  }
  parser_.put_eof(error);
}

}  // namespace host
