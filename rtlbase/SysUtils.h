// Basic types and exception classes of the run-time library that the module is written against.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace rtl {

// Text is 16-bit Unicode (UTF-16 code units), as on the platform the module was written for;
// counts and positions in text are in these units.
using String = std::u16string;
// A byte string with a length: digest input, request bodies, 8-bit code-page text.
using RawByteString = std::string;

// The general exception class. The message is kept as UTF-8 so that what() can hand it out.
class Exception : public std::exception {
 public:
  explicit Exception(std::string messageUtf8) : message_(std::move(messageUtf8)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
};

// A conversion of text to a value failed.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace rtl
