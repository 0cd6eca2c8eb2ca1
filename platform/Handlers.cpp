#include "platform/Handlers.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "rtlbase/NeverDestroyed.h"
#include "rtlbase/SysUtils.h"
#include "wxtext/AsciiCase.h"

namespace platform {
namespace {

struct Registration {
  std::string path;      // "/dir/" form, or empty
  std::string document;  // "wxapi.php"
  std::unique_ptr<TContentBase> handler;
};

// Written only while the module starts (before the lock) and when it unloads; requests read
// it after the lock, so lookups take no mutex. The unload step may run after the exit
// handlers, so the registry is never destroyed; Clear gives its memory back.
struct Registry {
  std::mutex writeMutex;
  std::atomic<bool> locked{false};
  std::vector<Registration> entries;
};

Registry& TheRegistry() {
  static rtl::NeverDestroyed<Registry> registry;
  return *registry;
}

std::string NormalisePath(std::string path) {
  if (path.empty()) return path;
  if (path.front() != '/') path.insert(path.begin(), '/');
  if (path.back() != '/') path.push_back('/');
  return path;
}

}  // namespace

TContentBase* THandlers::Add(const std::string& path, const std::string& document,
                             std::unique_ptr<TContentBase> handler) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.writeMutex);
  if (registry.locked.load())
    throw rtl::Exception("Handlers.Add is locked. Suggestion: Set in ServerController OnConfig "
                         "event instead.");
  handler->Path = document;
  TContentBase* raw = handler.get();
  registry.entries.push_back({NormalisePath(path), document, std::move(handler)});
  return raw;
}

TContentBase* THandlers::Find(std::string_view urlPath) {
  Registry& registry = TheRegistry();
  if (!registry.locked.load(std::memory_order_acquire)) return nullptr;
  const auto slash = urlPath.rfind('/');
  const std::string_view directory = slash == std::string_view::npos ? "/" : urlPath.substr(0, slash + 1);
  const std::string_view last = slash == std::string_view::npos ? urlPath : urlPath.substr(slash + 1);
  for (const auto& entry : registry.entries) {
    if (!wxtext::EqualsIgnoringAsciiCase(last, entry.document)) continue;
    if (entry.path.empty() || wxtext::EqualsIgnoringAsciiCase(directory, entry.path))
      return entry.handler.get();
  }
  return nullptr;
}

void THandlers::LockConfiguration() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.writeMutex);
  registry.locked.store(true, std::memory_order_release);
}

void THandlers::Clear() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.writeMutex);
  registry.locked.store(false);
  std::vector<Registration>().swap(registry.entries);
}

}  // namespace platform
