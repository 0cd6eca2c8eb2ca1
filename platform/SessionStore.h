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
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Application.h"

namespace platform {

struct TSessionLimits {
  // Bound on stored sessions, so that a flood of session-opening requests cannot exhaust
  // memory: at about 1 KiB a session this caps them near 100 MiB.
  std::size_t maxSessions = 100'000;
  // Bound on the stored sessions of one client (ClientQuotaKey), so that no client can fill the
  // store: a client at its quota makes room with a session of its own.
  std::size_t maxSessionsPerClient = 64;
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

  // Stores a session after its first request, counted against `client` (a ClientQuotaKey; empty:
  // against no client). A client at its quota gives way with its own least recently used
  // session that has seen only one request, else with its own least recently used one. When the
  // whole store is full, the least recently used session that has seen only one request makes
  // room; false when there is none to give way.
  bool Insert(std::shared_ptr<TIWApplication> session, std::string_view client,
              Clock::time_point now);

  void Remove(const std::string& id);
  // Reclaims every expired session (Find and Insert do so on their own; for the tests).
  void Sweep(Clock::time_point now);
  std::size_t Count() const;
  // The stored sessions counted against one client (for the tests).
  std::size_t CountOf(std::string_view client) const;
  void Clear();

  // A fresh id: 128 bits from the system's cryptographic random source, as 32 hex digits.
  static std::string NewSessionId();

 private:
  struct Entry;
  // Sessions in order of last access, oldest first, so that expiry and eviction take the front.
  using Order = std::list<Entry*>;
  struct ClientSessions {
    std::size_t count = 0;
    Order firstRequestOnly;
    Order established;
  };
  using Clients = std::unordered_map<std::string, ClientSessions>;
  struct Entry {
    std::shared_ptr<TIWApplication> session;
    Clock::time_point lastAccess;
    bool established = false;  // a second request has reached it
    Order::iterator position;  // in the store's list
    // Element pointers stay valid when a map rehashes (iterators do not).
    Clients::value_type* client = nullptr;  // null when counted against no client
    Order::iterator clientPosition;         // in its client's list
  };
  using Entries = std::unordered_map<std::string, Entry>;
  using Garbage = std::vector<std::shared_ptr<TIWApplication>>;

  void SweepLocked(Clock::time_point now, Garbage& garbage);
  void EraseLocked(Entry& entry, Garbage& garbage);

  TSessionLimits limits_;
  mutable std::mutex mutex_;
  Entries entries_;
  Clients clients_;
  Order firstRequestOnly_;
  Order established_;
};

}  // namespace platform
