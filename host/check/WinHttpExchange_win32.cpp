#include "host/check/WinHttpExchange_win32.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>

#include "host/base/Error.h"
#include "host/base/Limits.h"

namespace host {

// What WinHTTP's callback reports, read by the waiting thread. The callback runs on WinHTTP's
// threads, and for a step that can complete at once on the calling thread inside the call: it
// is never called with the mutex held.
struct WinHttpExchange::Progress {
  std::mutex mutex;
  std::condition_variable changed;
  bool completed = false;
  DWORD error = ERROR_SUCCESS;
  DWORD secureFailureFlags = 0;
  DWORD bytesRead = 0;
  std::optional<std::wstring> address;
  bool connected = false;
  bool sending = false;
  // Filled by a read that may complete after the exchange has given up on it.
  std::array<char, kReadChunkBytes> buffer{};
};

namespace {

std::string Failed(const char* call) {
  return std::string(call) + " failed with error " + std::to_string(GetLastError());
}

DWORD MillisecondsUntil(WinHttpExchange::Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - WinHttpExchange::Clock::now());
  return static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(left.count(), 1));
}

void SetDword(HINTERNET handle, DWORD option, DWORD value, const char* what) {
  if (!WinHttpSetOption(handle, option, &value, sizeof value))
    throw Error(std::string("WinHTTP does not take ") + what + " (error " +
                std::to_string(GetLastError()) + ")");
}

}  // namespace

void CALLBACK WinHttpExchange::OnStatus(HINTERNET, DWORD_PTR context, DWORD status,
                                        void* information, DWORD length) {
  auto* reference = reinterpret_cast<ProgressReference*>(context);
  if (reference == nullptr) return;
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    delete reference;
    return;
  }
  Progress& progress = **reference;
  {
    const std::lock_guard lock(progress.mutex);
    switch (status) {
      case WINHTTP_CALLBACK_STATUS_CONNECTING_TO_SERVER:
        if (information) progress.address = std::wstring(static_cast<const wchar_t*>(information));
        return;
      case WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER:
        if (information) progress.address = std::wstring(static_cast<const wchar_t*>(information));
        progress.connected = true;
        return;
      case WINHTTP_CALLBACK_STATUS_SENDING_REQUEST:
        progress.sending = true;
        return;
      case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
        if (information && length >= sizeof(DWORD))
          progress.secureFailureFlags |= *static_cast<const DWORD*>(information);
        return;
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        break;
      case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        progress.bytesRead = length;
        break;
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        progress.error = static_cast<const WINHTTP_ASYNC_RESULT*>(information)->dwError;
        break;
      default:
        return;
    }
    progress.completed = true;
  }
  progress.changed.notify_all();
}

WinHttpExchange::WinHttpExchange(const Target& target, Clock::time_point deadline)
    : deadline_(deadline), progress_(std::make_shared<Progress>()) {
  // Straight to the server, as the platform calls it: no proxy of this machine's settings.
  session_.reset(WinHttpOpen(target.userAgent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  if (!session_) throw Error(Failed("WinHttpOpen"));
  if (target.olderTls) {
    SetDword(session_.get(), WINHTTP_OPTION_SECURE_PROTOCOLS,
             WINHTTP_FLAG_SECURE_PROTOCOL_TLS1 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_1,
             "TLS 1.0 and 1.1");
  } else {
    // TLS 1.3 where the system has it; systems without it refuse the flag, and then TLS 1.2 alone.
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!WinHttpSetOption(session_.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                          sizeof protocols))
      SetDword(session_.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2,
               "TLS 1.2 as its only protocol");
  }
  // Each wait ends by the deadline; these keep WinHTTP's own waits from running far beyond it.
  const int wait = static_cast<int>(MillisecondsUntil(deadline));
  if (!WinHttpSetTimeouts(session_.get(), wait, wait, wait, wait))
    throw Error(Failed("WinHttpSetTimeouts"));

  connection_.reset(WinHttpConnect(session_.get(), target.host.c_str(), target.port, 0));
  if (!connection_) throw Error(Failed("WinHttpConnect"));

  static const wchar_t* kAnyType[] = {L"*/*", nullptr};
  // The path and query as given: no escaping of WinHTTP's own.
  const DWORD flags = (target.secure ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE |
                      WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
  body_ = target.body;
  request_.reset(WinHttpOpenRequest(connection_.get(), target.method.c_str(),
                                    target.pathAndQuery.c_str(), nullptr, WINHTTP_NO_REFERER,
                                    kAnyType, flags));
  if (!request_) throw Error(Failed("WinHttpOpenRequest"));
  SetDword(request_.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, static_cast<DWORD>(wait),
           "a time-out for the answer's header");
  SetDword(request_.get(), WINHTTP_OPTION_DISABLE_FEATURE,
           WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION |
               WINHTTP_DISABLE_KEEP_ALIVE,
           "redirects, cookies, authentication and keep-alive turned off");
  // WinHTTP reads the header itself: bounded as AnswerReader bounds it where WinHTTP takes the
  // bound (some versions do not, and the deadline bounds them).
  DWORD headerBytes = static_cast<DWORD>(kCheckMaxHeaderBytes);
  WinHttpSetOption(request_.get(), WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &headerBytes,
                   sizeof headerBytes);
  if (!target.extraHeaders.empty() &&
      !WinHttpAddRequestHeaders(request_.get(), target.extraHeaders.c_str(),
                                static_cast<DWORD>(target.extraHeaders.size()),
                                WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
    throw Error(Failed("WinHttpAddRequestHeaders"));

  auto* reference = new ProgressReference(progress_);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(reference);
  if (!WinHttpSetOption(request_.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
      WinHttpSetStatusCallback(request_.get(), OnStatus, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS,
                               0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    const std::string failure = Failed("setting WinHTTP's callback");
    delete reference;
    throw Error(failure);
  }
}

// The request first: a step still running is given up, and its callback frees the reference.
WinHttpExchange::~WinHttpExchange() {
  request_.reset();
  connection_.reset();
  session_.reset();
}

void WinHttpExchange::IgnoreCertificateProblems(DWORD ignored) {
  SetDword(request_.get(), WINHTTP_OPTION_SECURITY_FLAGS, ignored,
           "certificate problems to let pass");
}

template <class Call>
WinHttpExchange::Step WinHttpExchange::Run(Call call) {
  {
    const std::lock_guard lock(progress_->mutex);
    progress_->completed = false;
    progress_->error = ERROR_SUCCESS;
  }
  if (!call()) {
    const DWORD error = GetLastError();
    const std::lock_guard lock(progress_->mutex);
    progress_->error = error;
    return Step::Failed;
  }
  std::unique_lock lock(progress_->mutex);
  if (!progress_->changed.wait_until(lock, deadline_, [this] { return progress_->completed; }))
    return Step::TimedOut;
  return progress_->error == ERROR_SUCCESS ? Step::Completed : Step::Failed;
}

WinHttpExchange::Step WinHttpExchange::Send() {
  return Run([this] {
    // The body stays in body_ until the exchange ends, as WinHTTP sends it from there.
    const auto length = static_cast<DWORD>(body_.size());
    return WinHttpSendRequest(request_.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                              body_.empty() ? WINHTTP_NO_REQUEST_DATA : body_.data(), length,
                              length, 0);
  });
}

WinHttpExchange::Step WinHttpExchange::ReceiveHeaders() {
  return Run([this] { return WinHttpReceiveResponse(request_.get(), nullptr); });
}

WinHttpExchange::Step WinHttpExchange::Read(std::string& body, std::size_t most) {
  const DWORD wanted = static_cast<DWORD>(std::min(most, progress_->buffer.size()));
  const Step step = Run([this, wanted] {
    return WinHttpReadData(request_.get(), progress_->buffer.data(), wanted, nullptr);
  });
  if (step == Step::Completed) {
    const std::lock_guard lock(progress_->mutex);
    body.append(progress_->buffer.data(), progress_->bytesRead);
  }
  return step;
}

DWORD WinHttpExchange::LastError() const {
  const std::lock_guard lock(progress_->mutex);
  return progress_->error;
}

DWORD WinHttpExchange::SecureFailureFlags() const {
  const std::lock_guard lock(progress_->mutex);
  return progress_->secureFailureFlags;
}

std::optional<std::wstring> WinHttpExchange::ServerAddress() const {
  const std::lock_guard lock(progress_->mutex);
  return progress_->address;
}

bool WinHttpExchange::Connected() const {
  const std::lock_guard lock(progress_->mutex);
  return progress_->connected;
}

bool WinHttpExchange::Sending() const {
  const std::lock_guard lock(progress_->mutex);
  return progress_->sending;
}

}  // namespace host
