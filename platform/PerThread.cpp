#include "platform/PerThread.h"

#include <atomic>
#include <mutex>
#include <new>

#include "platform/RequestWorkspace.h"
#include "rtlbase/NeverDestroyed.h"

#ifndef _WIN32
#include <pthread.h>
#endif

namespace platform::perthread {

#ifdef _WIN32

TRequestWorkspace* Workspace() { return nullptr; }
void ReleaseAll() noexcept {}

#else

namespace {

struct ThreadShare {
  TRequestWorkspace workspace;
  ThreadShare* previous = nullptr;  // in the list of every thread's share
  ThreadShare* next = nullptr;
};

// Written when a thread makes or gives back its share and when the module unloads, never by a
// request otherwise. Never destroyed: the unload step may run after the exit handlers.
struct Registry {
  std::mutex mutex;
  pthread_key_t key{};
  std::atomic<bool> keyMade{false};
  ThreadShare* first = nullptr;
};

Registry& TheRegistry() {
  static rtl::NeverDestroyed<Registry> registry;
  return *registry;
}

void UnlinkLocked(Registry& registry, ThreadShare* share) {
  (share->previous ? share->previous->next : registry.first) = share->next;
  if (share->next) share->next->previous = share->previous;
}

// The thread-specific key's destructor: the thread ends.
void GiveBack(void* data) {
  auto* share = static_cast<ThreadShare*>(data);
  Registry& registry = TheRegistry();
  {
    std::lock_guard lock(registry.mutex);
    UnlinkLocked(registry, share);
  }
  delete share;
}

// The calling thread's share; null when it has none and `make` is false, or when none can be made.
ThreadShare* Share(bool make) {
  Registry& registry = TheRegistry();
  // Read without the lock: the key is made before any share exists and deleted only when the
  // module unloads, when no request runs.
  if (registry.keyMade.load(std::memory_order_acquire))
    if (void* data = pthread_getspecific(registry.key)) return static_cast<ThreadShare*>(data);
  if (!make) return nullptr;
  std::lock_guard lock(registry.mutex);
  if (!registry.keyMade.load()) {
    if (pthread_key_create(&registry.key, GiveBack) != 0) return nullptr;
    registry.keyMade.store(true, std::memory_order_release);
  }
  auto* share = new (std::nothrow) ThreadShare;
  if (!share) return nullptr;
  if (pthread_setspecific(registry.key, share) != 0) {
    delete share;
    return nullptr;
  }
  share->next = registry.first;
  if (registry.first) registry.first->previous = share;
  registry.first = share;
  return share;
}

}  // namespace

TRequestWorkspace* Workspace() {
  ThreadShare* share = Share(true);
  return share ? &share->workspace : nullptr;
}

void ReleaseAll() noexcept {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  if (registry.keyMade.load()) {
    pthread_key_delete(registry.key);
    registry.keyMade.store(false);
  }
  while (ThreadShare* share = registry.first) {
    UnlinkLocked(registry, share);
    delete share;
  }
}

#endif

}  // namespace platform::perthread
