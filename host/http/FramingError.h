// Why a request cannot be read, beyond what Beast's parser itself reports: the framing rules the
// host adds (RFC 9112), and its memory bounds. Each maps to the status of the answer.
#pragma once

#include <boost/beast/http/status.hpp>
#include <boost/system/error_code.hpp>

namespace host {

enum class FramingError {
  TooManyEmptyLines = 1,    // empty lines before the request line, beyond the few allowed
  ObsoleteLineFolding,      // a field value continued on the next line
  MissingHost,              // an HTTP/1.1 request without Host
  DuplicateHost,            // more than one Host field
  UnsupportedTransferCoding,  // a Transfer-Encoding other than exactly "chunked"
  EmptyTransferEncoding,    // a Transfer-Encoding field without a value
  TransferEncodingInHttp10,  // HTTP/1.0 has no transfer codings: its framing cannot be trusted
  TooManyFields,            // header and trailer fields together, beyond the field limit
  ChunkLineTooLong,         // a chunk's size line, with its extensions, beyond the limit
  TrailerTooLarge,          // the trailer section beyond what the header section left of the limit
  BodyBudgetExhausted,      // the body would not fit in the bytes all connections may hold
};

const boost::system::error_category& FramingErrorCategory();

inline boost::system::error_code make_error_code(FramingError error) {
  return {static_cast<int>(error), FramingErrorCategory()};
}

// The answer to a request that failed to parse with `error`: a status for Beast's and the host's
// parse errors, none (0) for the errors that end the connection without a word (the client went
// away in the middle of a request).
boost::beast::http::status StatusForReadError(const boost::system::error_code& error);

}  // namespace host

template <>
struct boost::system::is_error_code_enum<host::FramingError> : std::true_type {};
