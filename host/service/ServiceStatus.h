// What a running wxhost service tells the service manager of its state: starting, running (and
// which controls it takes then), stopping with its progress, stopped and why. Safe from any
// thread: the service's control handler and its server report alike. Windows only.
//
// Stopped is the last report, and the last thing the service's thread does: once the service
// manager has it, the process may end (StartServiceCtrlDispatcherW returns, main returns, this
// object and everything else go), so nothing of this object is touched while or after it is made.
#pragma once

#include <windows.h>

#include <chrono>
#include <mutex>

#include "host/service/ServiceExitCode.h"

namespace host {

class ServiceStatus {
 public:
  explicit ServiceStatus(SERVICE_STATUS_HANDLE handle);

  void StartPending(std::chrono::milliseconds waitHint);
  // Takes the stop and shutdown controls from now on.
  void Running();
  // Each report is a step further (the checkpoint grows), expected to take up to `waitHint`.
  void StopPending(std::chrono::milliseconds waitHint);
  // Reports made after this one are dropped.
  void Stopped(ServiceExitCode code);

 private:
  // The status as it is to be reported next; false when Stopped has been reported.
  bool UpdateLocked(DWORD state, DWORD controls, std::chrono::milliseconds waitHint);
  void SetLocked(DWORD state, DWORD controls, std::chrono::milliseconds waitHint);

  const SERVICE_STATUS_HANDLE handle_;
  std::mutex mutex_;
  SERVICE_STATUS status_{};
  bool stopped_ = false;
};

}  // namespace host
