// One exchange with the app over a connected stream, plain or TLS: the request written, the answer
// read with its bounds, judged. For the files that make the connection (AppClient.cpp,
// AppTls_posix.cpp).
#pragma once

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <string>

#include "host/base/Limits.h"
#include "host/forward/AppAnswer.h"
#include "host/http/AnswerReader.h"

namespace host::forward {

inline constexpr auto kAwait = boost::asio::as_tuple(boost::asio::use_awaitable);

// The outcome of a failed step: a time-out (the stream's deadline) or the step's error.
inline AppOutcome StepFailed(const boost::system::error_code& error, AppFailure failure,
                             const std::string& step) {
  if (error == boost::beast::error::timeout)
    return AppFailed(AppFailure::Timeout,
                     "the app did not answer within the platform's attempts and one wait more");
  return AppFailed(failure, step + ": " + error.message());
}

// `endOfStream` tells the errors that mean the app closed the connection.
template <class Stream, class EndOfStream>
boost::asio::awaitable<AppOutcome> ExchangeWithApp(Stream& stream, const std::string& request,
                                                   EndOfStream endOfStream) {
  auto [writeError, written] =
      co_await boost::asio::async_write(stream, boost::asio::buffer(request), kAwait);
  if (writeError)
    co_return StepFailed(writeError, AppFailure::Connect, "sending to the app failed");
  AnswerReader reader(AppAnswerLimits());
  std::array<char, kReadChunkBytes> bytes;
  while (reader.Result() == AnswerReader::Outcome::NeedMore) {
    auto [readError, read] = co_await stream.async_read_some(boost::asio::buffer(bytes), kAwait);
    reader.Put(std::string_view(bytes.data(), read));
    if (!readError || reader.Result() != AnswerReader::Outcome::NeedMore) continue;
    if (!endOfStream(readError))
      co_return StepFailed(readError, AppFailure::MalformedAnswer,
                           "reading the app's answer failed");
    reader.PutEof();
  }
  if (reader.Result() == AnswerReader::Outcome::Failed)
    co_return AppFailed(reader.PassedABound() ? AppFailure::TooLarge : AppFailure::MalformedAnswer,
                        "the app's answer: " + reader.Cause());
  co_return JudgeAppAnswer(reader.Get());
}

}  // namespace host::forward
