/*
 * Holds the single running TServer. Start builds it under startMutex and publishes it through the
 * atomic instance; Stop unpublishes it, deletes it and clears the handler registry. running is
 * touched only under the lock, while request threads read instance without it. The release store
 * pairs with the acquire load, so a reader sees a fully built server.
 */
#include "platform/Server.h"

#include <atomic>
#include <mutex>

#include "os/StaticMutex.h"
#include "platform/Handlers.h"
#include "platform/ModuleFiles.h"

namespace platform {
namespace {

// Constant-initialized: the load step may run before file-scope objects are constructed.
constinit os::StaticMutex startMutex;
constinit TServer* running = nullptr;
constinit std::atomic<TServer*> instance{nullptr};

// Only the timeout (in minutes) and the per-client quota come from the controller; the other
// fields of `limits` pass through unchanged.
TSessionLimits LimitsFor(const TIWServerControllerBase& controller, TSessionLimits limits) {
  limits.sessionTimeout = std::chrono::minutes(controller.SessionTimeout);
  limits.maxSessionsPerClient = static_cast<std::size_t>(controller.MaxSessionsPerClient);
  return limits;
}

}  // namespace

// sessions_ can read *controller_ here because controller_ is declared and therefore initialized
// first; files_ uses documentFolder_ for the same reason.
TServer::TServer(std::unique_ptr<TIWServerControllerBase> controller, std::u16string documentFolder,
                 TSessionLimits limits, StaticFileSettings staticFiles)
    : controller_(std::move(controller)),
      sessions_(LimitsFor(*controller_, limits)),
      documentFolder_(std::move(documentFolder)),
      files_(documentFolder_, std::move(staticFiles)) {}

void TServer::Start() {
  std::lock_guard lock(startMutex);
  if (running) throw rtl::Exception("the application is already initialized");
  const auto* controllerClass = TIWServerControllerBase::ServerControllerClass();
  if (!controllerClass) throw rtl::Exception("no server controller class is registered");
  std::unique_ptr<TIWServerControllerBase> controller = controllerClass->create();
  StaticFileSettings staticFiles;
  try {
    controller->ReadStoredDescription(controllerClass->storedDescription);
    if (controller->OnConfig) controller->OnConfig(*controller);
    staticFiles = ReadStaticFileSettings(SettingsFilePath());
  } catch (...) {
    // Clearing the registry on failure means a later Start begins from an empty one.
    THandlers::Clear();  // a later attempt starts from an empty registry
    throw;
  }
  // Configuration is locked only after every configuration step has succeeded.
  THandlers::LockConfiguration();
  running = new TServer(std::move(controller), DocumentFolderPath(), {}, std::move(staticFiles));
  instance.store(running, std::memory_order_release);
}

void TServer::Stop() {
  std::lock_guard lock(startMutex);
  // The server is unpublished before it is deleted, so Instance stops returning the pointer before
  // that pointer dangles.
  instance.store(nullptr, std::memory_order_release);
  delete running;
  running = nullptr;
  THandlers::Clear();
}

TServer* TServer::Instance() { return instance.load(std::memory_order_acquire); }

}  // namespace platform
