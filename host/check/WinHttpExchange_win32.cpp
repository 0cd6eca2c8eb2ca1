#include "host/check/WinHttpExchange_win32.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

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
  bool callReturned = false;
  DWORD error = ERROR_SUCCESS;
  DWORD secureFailureFlags = 0;
  DWORD bytesAvailable = 0;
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
      case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        progress.bytesAvailable = information ? *static_cast<const DWORD*>(information) : 0;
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
    : deadline_(deadline),
      progress_(std::make_shared<Progress>()),
      handles_(std::make_shared<Handles>()) {
  WinHttpHandle& session = handles_->session;
  WinHttpHandle& connection = handles_->connection;
  WinHttpHandle& request = handles_->request;
  // Straight to the server, as the platform calls it: no proxy of this machine's settings.
  session.reset(WinHttpOpen(target.userAgent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  if (!session) throw Error(Failed("WinHttpOpen"));
  if (target.olderTls) {
    SetDword(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS,
             WINHTTP_FLAG_SECURE_PROTOCOL_TLS1 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_1,
             "TLS 1.0 and 1.1");
  } else {
    // TLS 1.3 where the system has it; systems without it refuse the flag, and then TLS 1.2 alone.
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                          sizeof protocols))
      SetDword(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2,
               "TLS 1.2 as its only protocol");
  }
  // Each wait ends by the deadline; these keep WinHTTP's own waits from running far beyond it.
  const int wait = static_cast<int>(MillisecondsUntil(deadline));
  if (!WinHttpSetTimeouts(session.get(), wait, wait, wait, wait))
    throw Error(Failed("WinHttpSetTimeouts"));

  connection.reset(WinHttpConnect(session.get(), target.host.c_str(), target.port, 0));
  if (!connection) throw Error(Failed("WinHttpConnect"));

  static const wchar_t* kAnyType[] = {L"*/*", nullptr};
  // The path and query as given: no escaping of WinHTTP's own.
  const DWORD flags = (target.secure ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE |
                      WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
  handles_->body = target.body;
  request.reset(WinHttpOpenRequest(connection.get(), target.method.c_str(),
                                   target.pathAndQuery.c_str(), nullptr, WINHTTP_NO_REFERER,
                                   kAnyType, flags));
  if (!request) throw Error(Failed("WinHttpOpenRequest"));
  SetDword(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, static_cast<DWORD>(wait),
           "a time-out for the answer's header");
  SetDword(request.get(), WINHTTP_OPTION_DISABLE_FEATURE,
           WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION |
               WINHTTP_DISABLE_KEEP_ALIVE,
           "redirects, cookies, authentication and keep-alive turned off");
  // WinHTTP reads the header itself: bounded as AnswerReader bounds it where WinHTTP takes the
  // bound (some versions do not, and the deadline bounds them).
  DWORD headerBytes = static_cast<DWORD>(kCheckMaxHeaderBytes);
  WinHttpSetOption(request.get(), WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &headerBytes,
                   sizeof headerBytes);
  if (!target.extraHeaders.empty() &&
      !WinHttpAddRequestHeaders(request.get(), target.extraHeaders.c_str(),
                                static_cast<DWORD>(target.extraHeaders.size()),
                                WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
    throw Error(Failed("WinHttpAddRequestHeaders"));

  auto* reference = new ProgressReference(progress_);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(reference);
  if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
      WinHttpSetStatusCallback(request.get(), OnStatus, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS,
                               0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    const std::string failure = Failed("setting WinHTTP's callback");
    delete reference;
    throw Error(failure);
  }
}

// A call that has not returned by now is one the exchange has given up on at the deadline: its
// thread is left to end by itself, with the handles and the progress it holds.
WinHttpExchange::~WinHttpExchange() {
  if (!caller_.joinable()) return;
  bool returned = false;
  {
    const std::lock_guard lock(progress_->mutex);
    returned = progress_->callReturned;
  }
  if (returned)
    caller_.join();
  else
    caller_.detach();
}

void WinHttpExchange::IgnoreCertificateProblems(DWORD ignored) {
  SetDword(Request(), WINHTTP_OPTION_SECURITY_FLAGS, ignored, "certificate problems to let pass");
}

template <class Call>
WinHttpExchange::Step WinHttpExchange::Run(Call call) {
  {
    const std::lock_guard lock(progress_->mutex);
    // After a step that timed out, its call may still hold the request: nothing more is asked.
    if (caller_.joinable() && !progress_->callReturned) return Step::TimedOut;
    progress_->completed = false;
    progress_->callReturned = false;
    progress_->error = ERROR_SUCCESS;
  }
  // The last call's thread has ended or is ending: one thread at a time.
  if (caller_.joinable()) caller_.join();
  // The thread holds what the call uses, in case the exchange gives up on it and goes first.
  caller_ = std::thread([handles = handles_, progress = progress_, call] {
    const bool started = call(handles->request.get(), *progress);
    const DWORD error = started ? ERROR_SUCCESS : GetLastError();
    {
      const std::lock_guard lock(progress->mutex);
      progress->callReturned = true;
      if (!started) {
        progress->error = error;
        progress->completed = true;
      }
    }
    progress->changed.notify_all();
  });
  std::unique_lock lock(progress_->mutex);
  // The callback may come inside the call: the next step waits until the call has returned too,
  // so that no two calls on the request overlap.
  const bool completed = progress_->changed.wait_until(
      lock, deadline_, [this] { return progress_->completed && progress_->callReturned; });
  // A step that completes at once says nothing of the time: one that has run past the deadline
  // ends the exchange all the same, as a wait that times out does.
  if (!completed || Clock::now() >= deadline_) return Step::TimedOut;
  return progress_->error == ERROR_SUCCESS ? Step::Completed : Step::Failed;
}

WinHttpExchange::Step WinHttpExchange::Send() {
  // The body stays in the shared handles as long as a call may use them, as WinHTTP sends it
  // from there.
  return Run([body = std::string_view(handles_->body)](HINTERNET request, Progress&) {
    const auto length = static_cast<DWORD>(body.size());
    return WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                              body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data()),
                              length, length, 0);
  });
}

WinHttpExchange::Step WinHttpExchange::ReceiveHeaders() {
  return Run([](HINTERNET request, Progress&) { return WinHttpReceiveResponse(request, nullptr); });
}

// Only what WinHTTP says is there is read: a read of more may wait, on some systems inside the
// call, until the rest has come.
WinHttpExchange::Step WinHttpExchange::Read(std::string& body, std::size_t most) {
  const Step available =
      Run([](HINTERNET request, Progress&) { return WinHttpQueryDataAvailable(request, nullptr); });
  if (available != Step::Completed) return available;
  DWORD wanted = 0;
  {
    const std::lock_guard lock(progress_->mutex);
    wanted = static_cast<DWORD>(
        std::min<std::size_t>({most, progress_->buffer.size(), progress_->bytesAvailable}));
  }
  if (wanted == 0) return Step::Completed;  // the end of the body
  const Step step = Run([wanted](HINTERNET request, Progress& progress) {
    return WinHttpReadData(request, progress.buffer.data(), wanted, nullptr);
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
