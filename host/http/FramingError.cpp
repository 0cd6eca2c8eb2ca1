/*
 * Gives FramingError values a Boost error category with a message for each, and turns a failed
 * request read into the status of its answer. Errors of this category and of Beast's HTTP category
 * get a status; every other error, and a client that left mid-request, gets http::status::unknown
 * (0), which means no answer is sent.
 */
#include "host/http/FramingError.h"

#include <boost/beast/http/error.hpp>
#include <string>

namespace host {
namespace {

namespace http = boost::beast::http;

class Category : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "wxhost.framing"; }

  std::string message(int value) const override {
    // A value outside the enum, such as 0 or 12, matches no case and falls through to the generic
    // message below.
    switch (static_cast<FramingError>(value)) {
      case FramingError::TooManyEmptyLines: return "too many empty lines before the request line";
      case FramingError::ObsoleteLineFolding: return "a field value folded over several lines";
      case FramingError::MissingHost: return "an HTTP/1.1 request without Host";
      case FramingError::DuplicateHost: return "more than one Host field";
      case FramingError::UnsupportedTransferCoding: return "a transfer coding other than chunked";
      case FramingError::EmptyTransferEncoding: return "an empty Transfer-Encoding";
      case FramingError::TransferEncodingInHttp10: return "Transfer-Encoding in an HTTP/1.0 request";
      case FramingError::TooManyFields: return "too many header and trailer fields";
      case FramingError::ChunkLineTooLong: return "a chunk size line too long";
      case FramingError::TrailerTooLarge: return "a trailer section too large";
      case FramingError::BodyBudgetExhausted: return "no room for the body among the requests held";
    }
    return "unknown framing error";
  }
};

}  // namespace

const boost::system::error_category& FramingErrorCategory() {
  // A function-local static, so every call returns the same object. Codes made by make_error_code
  // and the category test in StatusForReadError therefore refer to one category.
  static const Category category;
  return category;
}

http::status StatusForReadError(const boost::system::error_code& error) {
  if (error.category() == FramingErrorCategory()) {
    switch (static_cast<FramingError>(error.value())) {
      case FramingError::TooManyFields:
      case FramingError::TrailerTooLarge:
        return http::status::request_header_fields_too_large;
      case FramingError::UnsupportedTransferCoding:
        return http::status::not_implemented;
      case FramingError::BodyBudgetExhausted:
        return http::status::service_unavailable;
      default:
        return http::status::bad_request;
    }
  }
  // Any Beast HTTP error code yields that category for the comparison. Codes from other
  // categories, such as socket errors, end the connection without an answer.
  if (error.category() != make_error_code(http::error::bad_target).category())
    return http::status::unknown;
  // The client went away before a request was complete, so there is no one to answer.
  if (error == http::error::end_of_stream || error == http::error::partial_message)
    return http::status::unknown;
  if (error == http::error::header_limit) return http::status::request_header_fields_too_large;
  if (error == http::error::body_limit) return http::status::payload_too_large;
  // Any remaining Beast parse error, such as bad_target, is a malformed request.
  return http::status::bad_request;
}

}  // namespace host
