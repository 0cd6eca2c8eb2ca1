// One request of `wxhost check` through WinHTTP, each step waited on until the deadline of the
// whole exchange. WinHTTP runs in its asynchronous mode: a blocking call could not be given up at
// the deadline (a server that sends a byte now and then keeps it going), while an asynchronous
// one is left behind by closing its handle. What WinHTTP's callback may still write after that
// lives as long as the request handle, not as long as this object.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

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

  Step Send();
  Step ReceiveHeaders();
  // Up to `most` more bytes of the body appended to `body` (at least one unless at its end).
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

  HINTERNET Request() const { return request_.get(); }

 private:
  struct Progress;
  // The context WinHTTP hands to the callback: a reference to the progress, given up when WinHTTP
  // closes the request handle, after which it calls back no more.
  using ProgressReference = std::shared_ptr<Progress>;
  static void CALLBACK OnStatus(HINTERNET handle, DWORD_PTR context, DWORD status,
                                void* information, DWORD length);

  template <class Call>
  Step Run(Call call);

  Clock::time_point deadline_;
  std::shared_ptr<Progress> progress_;
  // A POST's body, which WinHTTP sends from here: it outlives the handles.
  std::string body_;
  WinHttpHandle session_;
  WinHttpHandle connection_;
  WinHttpHandle request_;
};

}  // namespace host
