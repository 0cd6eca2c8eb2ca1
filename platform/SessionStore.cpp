#include "platform/SessionStore.h"

#include <cstring>

#include "os/OsServices.h"

namespace platform {

TSessionStore::~TSessionStore() { Clear(); }

namespace {

// Session ids are drawn from a pool of the system's random bytes, so that one system call
// serves many sessions; bytes are wiped as they are handed out. The pool is shared and locked
// rather than per thread: the module may be unloaded, and a thread-local block of an unloaded
// library is never given back.
class RandomPool {
 public:
  void Take(unsigned char* out, std::size_t n) {
    std::lock_guard lock(mutex_);
    if (used_ + n > sizeof bytes_) {
      os::FillRandom(bytes_, sizeof bytes_);
      used_ = 0;
    }
    std::memcpy(out, bytes_ + used_, n);
    std::memset(bytes_ + used_, 0, n);
    used_ += n;
  }

 private:
  std::mutex mutex_;
  unsigned char bytes_[1024];
  std::size_t used_ = sizeof bytes_;
};

RandomPool& SharedRandomPool() {
  static RandomPool pool;
  return pool;
}

}  // namespace

std::string TSessionStore::NewSessionId() {
  static constexpr char kHex[] = "0123456789abcdef";
  unsigned char bytes[16];
  SharedRandomPool().Take(bytes, sizeof bytes);
  std::string id(32, '0');
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    id[2 * i] = kHex[bytes[i] >> 4];
    id[2 * i + 1] = kHex[bytes[i] & 15];
  }
  return id;
}

std::shared_ptr<TIWApplication> TSessionStore::Find(const std::string& id, Clock::time_point now) {
  Garbage garbage;  // destroyed after the lock is released
  std::lock_guard lock(mutex_);
  SweepLocked(now, garbage);
  const auto it = entries_.find(id);
  if (it == entries_.end()) return nullptr;
  Entry& entry = it->second;
  entry.lastAccess = now;
  if (!entry.established) {
    entry.established = true;
    established_.splice(established_.end(), firstRequestOnly_, entry.position);
  } else {
    established_.splice(established_.end(), established_, entry.position);
  }
  return entry.session;
}

bool TSessionStore::Insert(std::shared_ptr<TIWApplication> session, Clock::time_point now) {
  Garbage garbage;
  std::lock_guard lock(mutex_);
  SweepLocked(now, garbage);
  if (entries_.size() >= limits_.maxSessions) {
    if (firstRequestOnly_.empty()) return false;
    EraseLocked(entries_.find(firstRequestOnly_.front()), garbage);
  }
  const std::string id = session->AppID();
  auto [it, inserted] = entries_.try_emplace(id);
  if (!inserted) return false;  // 128 random bits do not collide; refuse rather than replace
  it->second.session = std::move(session);
  it->second.lastAccess = now;
  it->second.position = firstRequestOnly_.insert(firstRequestOnly_.end(), id);
  return true;
}

void TSessionStore::Remove(const std::string& id) {
  Garbage garbage;
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(id);
  if (it != entries_.end()) EraseLocked(it, garbage);
}

void TSessionStore::Sweep(Clock::time_point now) {
  Garbage garbage;
  std::lock_guard lock(mutex_);
  SweepLocked(now, garbage);
}

std::size_t TSessionStore::Count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void TSessionStore::Clear() {
  Garbage garbage;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, entry] : entries_) garbage.push_back(std::move(entry.session));
    entries_.clear();
    firstRequestOnly_.clear();
    established_.clear();
  }
}

void TSessionStore::SweepLocked(Clock::time_point now, Garbage& garbage) {
  const auto expireFront = [&](std::list<std::string>& list, std::chrono::minutes timeout) {
    while (!list.empty()) {
      const auto it = entries_.find(list.front());
      if (now - it->second.lastAccess < timeout) break;
      EraseLocked(it, garbage);
    }
  };
  expireFront(firstRequestOnly_, limits_.newSessionTimeout);
  expireFront(established_, limits_.sessionTimeout);
}

void TSessionStore::EraseLocked(std::unordered_map<std::string, Entry>::iterator it,
                                Garbage& garbage) {
  Entry& entry = it->second;
  (entry.established ? established_ : firstRequestOnly_).erase(entry.position);
  garbage.push_back(std::move(entry.session));
  entries_.erase(it);
}

}  // namespace platform
