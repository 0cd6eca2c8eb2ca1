#include "host/service/ServiceStatus.h"

namespace host {
namespace {

// Stop and shutdown drain the same way. A service manager that knows preshutdown sends that
// instead of shutdown, giving the time set at install; one that does not sends shutdown.
constexpr DWORD kRunningControls =
    SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PRESHUTDOWN;

DWORD Milliseconds(std::chrono::milliseconds time) {
  return time.count() <= 0 ? 0 : static_cast<DWORD>(time.count());
}

}  // namespace

ServiceStatus::ServiceStatus(SERVICE_STATUS_HANDLE handle) : handle_(handle) {
  status_.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
}

void ServiceStatus::StartPending(std::chrono::milliseconds waitHint) {
  const std::lock_guard lock(mutex_);
  SetLocked(SERVICE_START_PENDING, 0, waitHint);
}

void ServiceStatus::Running() {
  const std::lock_guard lock(mutex_);
  SetLocked(SERVICE_RUNNING, kRunningControls, std::chrono::milliseconds(0));
}

void ServiceStatus::StopPending(std::chrono::milliseconds waitHint) {
  const std::lock_guard lock(mutex_);
  SetLocked(SERVICE_STOP_PENDING, 0, waitHint);
}

void ServiceStatus::Stopped(ServiceExitCode code) {
  const SERVICE_STATUS_HANDLE handle = handle_;
  SERVICE_STATUS last{};
  {
    const std::lock_guard lock(mutex_);
    if (!UpdateLocked(SERVICE_STOPPED, 0, std::chrono::milliseconds(0))) return;
    status_.dwWin32ExitCode =
        code == ServiceExitCode::Stopped ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    status_.dwServiceSpecificExitCode = static_cast<DWORD>(code);
    stopped_ = true;
    last = status_;
  }
  // Made from copies, with the lock let go: this object may be gone by the time it returns.
  SetServiceStatus(handle, &last);
}

bool ServiceStatus::UpdateLocked(DWORD state, DWORD controls, std::chrono::milliseconds waitHint) {
  if (stopped_) return false;
  // The checkpoint counts the steps of one pending state; it is 0 in any other.
  const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
  status_.dwCheckPoint = pending ? (status_.dwCurrentState == state ? status_.dwCheckPoint : 0) + 1 : 0;
  status_.dwCurrentState = state;
  status_.dwControlsAccepted = controls;
  status_.dwWaitHint = Milliseconds(waitHint);
  return true;
}

void ServiceStatus::SetLocked(DWORD state, DWORD controls, std::chrono::milliseconds waitHint) {
  if (UpdateLocked(state, controls, waitHint)) SetServiceStatus(handle_, &status_);
}

}  // namespace host
