// One request of `wxhost check` through WinHTTP, each step waited on until the deadline of the
// whole exchange. WinHTTP runs in its asynchronous mode: a blocking call could not be given up at
// the deadline (a server that sends a byte now and then keeps it going), while an asynchronous
// one is left behind by closing its handle. Some systems (wine) still block inside a call now and
// then, until the server has sent what they wait for (the rest of a read, the next chunk line):
// so each call is made on a thread of its own, which the exchange waits for only until the
// deadline, and leaves to end by itself when it gives up. What that thread and WinHTTP's callback
// may still touch after that (the handles, the progress) lives as long as they need it, not as
// long as this object.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace host {

struct WinHttpHandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using WinHttpHandle = std::unique_ptr<void, WinHttpHandleCloser>;

class WinHttpExchange {
 public:
  using Clock = std::chrono::steady_clock;

  struct Target {
    std::wstring host;
    INTERNET_PORT port = 0;
    bool secure = false;
    std::wstring pathAndQuery;
    std::wstring userAgent;
    std::wstring extraHeaders;  // "Name: value\r\n" lines
    std::wstring method = L"GET";
    std::string body;  // sent with the request (a POST's)
    // TLS 1.0 and 1.1 only, to tell a server that offers nothing newer.
    bool olderTls = false;
  };

  // How a step ended: Completed, Failed with a WinHTTP error, or not by the deadline.
  enum class Step { Completed, Failed, TimedOut };

  // Opens the session, the connection and the request, with redirects, cookies, authentication
  // and keep-alive off, and TLS 1.2 or later (unless `olderTls`). Throws Error when WinHTTP
  // refuses.
  WinHttpExchange(const Target& target, Clock::time_point deadline);
  ~WinHttpExchange();
  WinHttpExchange(const WinHttpExchange&) = delete;
  WinHttpExchange& operator=(const WinHttpExchange&) = delete;

  // The certificate problems in `ignored` (SECURITY_FLAG_IGNORE_*) are let pass by the next Send.
  void IgnoreCertificateProblems(DWORD ignored);

  // Each step ends by the deadline: TimedOut once it has passed, even for a step that completed.
  Step Send();
  Step ReceiveHeaders();
  // Up to `most` (at least one) more bytes of the body appended to `body`, of those that have
  // arrived: at least one unless at its end.
  Step Read(std::string& body, std::size_t most);

  // After a Failed step: WinHTTP's error, and the certificate problems it reported
  // (WINHTTP_CALLBACK_STATUS_FLAG_*), if any.
  DWORD LastError() const;
  DWORD SecureFailureFlags() const;
  // The address WinHTTP connects or connected to, e.g. L"127.0.0.1".
  std::optional<std::wstring> ServerAddress() const;
  // Whether WinHTTP says it is connected: once the connection is made, or on some systems (wine)
  // for https only once the handshake is done too.
  bool Connected() const;
  // Whether the request has begun to be sent: connection and handshake are done.
  bool Sending() const;

  HINTERNET Request() const { return handles_->request.get(); }

 private:
  struct Progress;
  // The context WinHTTP hands to the callback: a reference to the progress, given up when WinHTTP
  // closes the request handle, after which it calls back no more.
  using ProgressReference = std::shared_ptr<Progress>;
  static void CALLBACK OnStatus(HINTERNET handle, DWORD_PTR context, DWORD status,
                                void* information, DWORD length);

  // Closed in the reverse order, the request first: a step still waited for in WinHTTP is given
  // up, and its callback frees the reference.
  // Shared with a call left running past the deadline, which may still use them.
  struct Handles {
    // A POST's body, which WinHTTP sends from here: it outlives the request handle.
    std::string body;
    WinHttpHandle session;
    WinHttpHandle connection;
    WinHttpHandle request;
  };

  // `call(request, progress)` starts the step, as WinHTTP's functions do (FALSE: not started), on
  // the thread caller_.
  template <class Call>
  Step Run(Call call);

  Clock::time_point deadline_;
  std::shared_ptr<Progress> progress_;
  std::shared_ptr<Handles> handles_;
  std::thread caller_;
};

}  // namespace host
