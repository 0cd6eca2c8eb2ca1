// What a running wxhost service tells the service manager of its state: starting, running (and
// which controls it takes then), stopping with its progress, stopped and why. Safe from any
// thread: the service's control handler and its server report alike. Windows only.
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
  void Stopped(ServiceExitCode code);

 private:
  void SetLocked(DWORD state, DWORD controls, std::chrono::milliseconds waitHint);

  const SERVICE_STATUS_HANDLE handle_;
  std::mutex mutex_;
  SERVICE_STATUS status_{};
};

}  // namespace host
