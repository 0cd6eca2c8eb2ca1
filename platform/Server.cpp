#include "platform/Server.h"

#include <atomic>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#endif

#include "os/ModulePath.h"
#include "platform/Handlers.h"

namespace platform {
namespace {

// Constant-initialized: the load step may run before file-scope objects are constructed.
#ifdef _WIN32
// mingw-w64's std::mutex has no constant initializer (its pthread initializer is a pointer
// cast); a slim reader/writer lock has one and needs no clean-up either.
class StartMutex {
 public:
  void lock() { AcquireSRWLockExclusive(&lock_); }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};
constinit StartMutex startMutex;
#else
constinit std::mutex startMutex;
#endif
constinit TServer* running = nullptr;
constinit std::atomic<TServer*> instance{nullptr};

TSessionLimits LimitsFor(const TIWServerControllerBase& controller, TSessionLimits limits) {
  limits.sessionTimeout = std::chrono::minutes(controller.SessionTimeout);
  limits.maxSessionsPerClient = static_cast<std::size_t>(controller.MaxSessionsPerClient);
  return limits;
}

std::u16string DocumentFolderBesideModule() {
  std::u16string module = os::ModuleFileName();
  const auto slash = module.find_last_of(u"/\\");
  module.resize(slash == std::u16string::npos ? 0 : slash + 1);
  return module + u"wwwroot/";
}

}  // namespace

TServer::TServer(std::unique_ptr<TIWServerControllerBase> controller, std::u16string documentFolder,
                 TSessionLimits limits)
    : controller_(std::move(controller)),
      sessions_(LimitsFor(*controller_, limits)),
      documentFolder_(std::move(documentFolder)) {}

void TServer::Start() {
  std::lock_guard lock(startMutex);
  if (running) throw rtl::Exception("the application is already initialized");
  const auto* controllerClass = TIWServerControllerBase::ServerControllerClass();
  if (!controllerClass) throw rtl::Exception("no server controller class is registered");
  std::unique_ptr<TIWServerControllerBase> controller = controllerClass->create();
  try {
    controller->ReadStoredDescription(controllerClass->storedDescription);
    if (controller->OnConfig) controller->OnConfig(*controller);
  } catch (...) {
    THandlers::Clear();  // a later attempt starts from an empty registry
    throw;
  }
  THandlers::LockConfiguration();
  running = new TServer(std::move(controller), DocumentFolderBesideModule());
  instance.store(running, std::memory_order_release);
}

void TServer::Stop() {
  std::lock_guard lock(startMutex);
  instance.store(nullptr, std::memory_order_release);
  delete running;
  running = nullptr;
  THandlers::Clear();
}

TServer* TServer::Instance() { return instance.load(std::memory_order_acquire); }

}  // namespace platform
