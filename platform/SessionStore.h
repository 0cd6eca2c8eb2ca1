// The live sessions, found by id. A session is stored once its first request is served and it
// is still alive; it expires a minute after its last access until a second request reaches it,
// then after the controller's session timeout.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Application.h"

namespace platform {

struct TSessionLimits {
  // Bound on stored sessions, so that a flood of session-opening requests cannot exhaust
  // memory: at about 1 KiB a session this caps them near 100 MiB.
  std::size_t maxSessions = 100'000;
  std::chrono::minutes newSessionTimeout{1};
  std::chrono::minutes sessionTimeout{10};
};

class TSessionStore {
 public:
  using Clock = TIWApplication::Clock;

  explicit TSessionStore(TSessionLimits limits) : limits_(limits) {}
  ~TSessionStore();

  // The live session with that id, noting the access; null when there is none or it expired.
  std::shared_ptr<TIWApplication> Find(const std::string& id, Clock::time_point now);

  // Stores a session after its first request. When the store is full, the least recently used
  // session that has seen only one request makes room; false when there is none to give way.
  bool Insert(std::shared_ptr<TIWApplication> session, Clock::time_point now);

  void Remove(const std::string& id);
  // Reclaims every expired session.
  void Sweep(Clock::time_point now);
  std::size_t Count() const;
  void Clear();

  // A fresh id: 128 bits from the system's cryptographic random source, as 32 hex digits.
  static std::string NewSessionId();

 private:
  struct Entry {
    std::shared_ptr<TIWApplication> session;
    Clock::time_point lastAccess;
    bool established = false;  // a second request has reached it
    std::list<std::string>::iterator position;
  };
  using Garbage = std::vector<std::shared_ptr<TIWApplication>>;

  // Both lists are in order of last access, oldest first, so expiry and eviction take the front.
  void SweepLocked(Clock::time_point now, Garbage& garbage);
  void EraseLocked(std::unordered_map<std::string, Entry>::iterator it, Garbage& garbage);

  TSessionLimits limits_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> firstRequestOnly_;
  std::list<std::string> established_;
};

}  // namespace platform
