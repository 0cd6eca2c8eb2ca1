#include "platform/SessionStore.h"

#include <cstring>

#include "os/OsServices.h"
#include "wxtext/HexDigit.h"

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
  unsigned char bytes[16];
  SharedRandomPool().Take(bytes, sizeof bytes);
  std::string id;
  id.reserve(2 * sizeof bytes);
  wxtext::AppendLowerHex(bytes, id);
  return id;
}

const std::string& TIWApplication::AppID() const {
  std::call_once(idDrawn_, [this] { id_ = TSessionStore::NewSessionId(); });
  return id_;
}

std::shared_ptr<TIWApplication> TSessionStore::Find(const std::string& id, Clock::time_point now) {
  Garbage garbage;  // destroyed after the lock is released
  std::lock_guard lock(mutex_);
  SweepLocked(now, garbage);
  const auto it = entries_.find(id);
  if (it == entries_.end()) return nullptr;
  Entry& entry = it->second;
  entry.lastAccess = now;
  ClientSessions* client = entry.client ? &entry.client->second : nullptr;
  if (!entry.established) {
    entry.established = true;
    established_.splice(established_.end(), firstRequestOnly_, entry.position);
    if (client)
      client->established.splice(client->established.end(), client->firstRequestOnly,
                                 entry.clientPosition);
  } else {
    established_.splice(established_.end(), established_, entry.position);
    if (client)
      client->established.splice(client->established.end(), client->established,
                                 entry.clientPosition);
  }
  return entry.session;
}

bool TSessionStore::Insert(std::shared_ptr<TIWApplication> session, std::string_view clientKey,
                           Clock::time_point now) {
  Garbage garbage;
  std::lock_guard lock(mutex_);
  SweepLocked(now, garbage);
  const std::string id = session->AppID();
  if (entries_.contains(id)) return false;  // 128 random bits do not collide; refuse rather than replace

  if (!clientKey.empty()) {
    const auto own = clients_.find(std::string(clientKey));
    if (own != clients_.end() && own->second.count >= limits_.maxSessionsPerClient) {
      // The client pays for its new session with one of its own, never with another's.
      const ClientSessions& sessions = own->second;
      EraseLocked(sessions.firstRequestOnly.empty() ? *sessions.established.front()
                                                    : *sessions.firstRequestOnly.front(),
                  garbage);
    }
  }
  if (entries_.size() >= limits_.maxSessions) {
    if (firstRequestOnly_.empty()) return false;
    EraseLocked(*firstRequestOnly_.front(), garbage);
  }

  // Looked up after the evictions, which drop the record of a client left without sessions.
  Clients::value_type* client =
      clientKey.empty() ? nullptr : &*clients_.try_emplace(std::string(clientKey)).first;
  Entry& entry = entries_.try_emplace(id).first->second;
  entry.session = std::move(session);
  entry.lastAccess = now;
  entry.position = firstRequestOnly_.insert(firstRequestOnly_.end(), &entry);
  if (client) {
    entry.client = client;
    ++client->second.count;
    entry.clientPosition =
        client->second.firstRequestOnly.insert(client->second.firstRequestOnly.end(), &entry);
  }
  return true;
}

void TSessionStore::Remove(const std::string& id) {
  Garbage garbage;
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(id);
  if (it != entries_.end()) EraseLocked(it->second, garbage);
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

std::size_t TSessionStore::CountOf(std::string_view clientKey) const {
  std::lock_guard lock(mutex_);
  const auto it = clients_.find(std::string(clientKey));
  return it == clients_.end() ? 0 : it->second.count;
}

void TSessionStore::Clear() {
  Garbage garbage;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, entry] : entries_) garbage.push_back(std::move(entry.session));
    firstRequestOnly_.clear();
    established_.clear();
    clients_.clear();
    entries_.clear();
  }
}

void TSessionStore::SweepLocked(Clock::time_point now, Garbage& garbage) {
  const auto expireFront = [&](Order& order, std::chrono::minutes timeout) {
    while (!order.empty() && now - order.front()->lastAccess >= timeout)
      EraseLocked(*order.front(), garbage);
  };
  expireFront(firstRequestOnly_, limits_.newSessionTimeout);
  expireFront(established_, limits_.sessionTimeout);
}

void TSessionStore::EraseLocked(Entry& entry, Garbage& garbage) {
  (entry.established ? established_ : firstRequestOnly_).erase(entry.position);
  if (entry.client) {
    ClientSessions& client = entry.client->second;
    (entry.established ? client.established : client.firstRequestOnly).erase(entry.clientPosition);
    if (--client.count == 0) clients_.erase(clients_.find(entry.client->first));
  }
  garbage.push_back(std::move(entry.session));
  entries_.erase(garbage.back()->AppID());  // the key is looked up from the session it names
}

}  // namespace platform
