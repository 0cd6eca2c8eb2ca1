// One client session of the platform.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Browsers.h"
#include "platform/UserSessionBase.h"

namespace platform {

class TIWApplication {
 public:
  using Clock = std::chrono::steady_clock;

  TIWApplication(std::string id, std::unique_ptr<TBrowser> browser)
      : id_(std::move(id)), browser_(std::move(browser)) {
    std::call_once(idDrawn_, [] {});
  }
  // A session whose id is drawn when it is first asked for: a session that ends with its first
  // request and is never stored (a verification) never needs one, and then draws none.
  explicit TIWApplication(std::unique_ptr<TBrowser> browser) : browser_(std::move(browser)) {}
  // The data object goes first: it may still look at its session while it is destroyed.
  ~TIWApplication() { FData.reset(); }
  TIWApplication(const TIWApplication&) = delete;
  TIWApplication& operator=(const TIWApplication&) = delete;

  // 128 bits from the system's cryptographic random source, as 32 hex digits
  // (TSessionStore::NewSessionId), drawn on the first call. Safe from many threads.
  const std::string& AppID() const;
  TBrowser& Browser() const { return *browser_; }
  std::unique_ptr<TBrowser>& BrowserSlot() { return browser_; }

  // Marks the session ended: the platform destroys it when the current request is dispatched.
  void Terminate() { terminated_.store(true, std::memory_order_relaxed); }
  bool Terminated() const { return terminated_.load(std::memory_order_relaxed); }

  // Requests of one session are served one at a time.
  std::mutex& RequestLock() { return requestLock_; }

  // The application's per-session data object, owned by the session.
  std::unique_ptr<TIWUserSessionBase> FData;

 private:
  mutable std::once_flag idDrawn_;
  mutable std::string id_;
  std::unique_ptr<TBrowser> browser_;
  std::atomic<bool> terminated_{false};
  std::mutex requestLock_;
};

}  // namespace platform
