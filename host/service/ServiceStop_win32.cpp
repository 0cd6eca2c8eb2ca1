// `wxhost service stop`, and the stop that `service uninstall` begins with.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <thread>

#include "host/base/Error.h"
#include "host/base/Limits.h"
#include "host/base/WideText.h"
#include "host/service/ServiceCommands.h"
#include "host/service/ServiceManager.h"
#include "host/service/ServiceStop.h"
#include "host/service/WindowsHandles.h"

namespace host {
namespace {

// Truncates toward zero, so 2500 ms reads "2 s".
std::string Seconds(std::chrono::milliseconds duration) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count()) + " s";
}

// The process the service runs in, held from before the stop so that its end can be waited for
// once the service manager no longer names it; none when no process runs it (or it cannot be
// opened, which leaves only the service's state to wait for).
KernelHandle OpenServiceProcess(const SERVICE_STATUS_PROCESS& status) {
  // A stopped service, or one with no process id yet, has no process to wait for; SYNCHRONIZE is
  // the only right WaitForSingleObject needs.
  if (status.dwProcessId == 0 || status.dwCurrentState == SERVICE_STOPPED) return nullptr;
  return KernelHandle(OpenProcess(SYNCHRONIZE, FALSE, status.dwProcessId));
}

}  // namespace

bool StopServiceAndWait(SC_HANDLE service, const std::string& name, const std::string& command) {
  SERVICE_STATUS_PROCESS status{};
  // Refreshes `status` in place; every later check in the loop reads what the last call filled in.
  const auto query = [&] {
    DWORD needed = 0;
    return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                sizeof status, &needed) != 0;
  };
  if (!query()) {
    std::cerr << command << ": cannot ask for the state of " << name << ": "
              << SystemMessage(GetLastError()) << "\n";
    return false;
  }
  // Opened before the stop is asked, while the service manager still reports the process id.
  KernelHandle process = OpenServiceProcess(status);
  // One deadline covers both the wait for the stopped state and the wait for the process, so the
  // call returns about one poll interval after kServiceStopWait at the latest.
  const auto deadline = std::chrono::steady_clock::now() + kServiceStopWait;
  bool asked = false;
  while (status.dwCurrentState != SERVICE_STOPPED) {
    // A service already stopping is not asked. While it is still starting, ControlService fails
    // with ERROR_SERVICE_CANNOT_ACCEPT_CTRL, `asked` stays false, and the stop is asked again on
    // the next poll.
    if (!asked && status.dwCurrentState != SERVICE_STOP_PENDING) {
      SERVICE_STATUS answer{};
      if (ControlService(service, SERVICE_CONTROL_STOP, &answer)) {
        asked = true;
        std::cout << command << ": stopping " << name << "\n";
      } else if (const DWORD error = GetLastError();
                 error != ERROR_SERVICE_NOT_ACTIVE && error != ERROR_SERVICE_CANNOT_ACCEPT_CTRL) {
        // Not active: it stopped meanwhile. Cannot accept: it is starting, and is asked again.
        std::cerr << command << ": cannot stop " << name << ": " << SystemMessage(error) << "\n";
        return false;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kServiceStatePoll);
    // A failed query ends the wait with the last state read, which is not stopped, so the timeout
    // message follows.
    if (!query()) break;
    // Retried on each poll, because a service that was starting may have reported no process id at
    // first.
    if (!process) process = OpenServiceProcess(status);
  }
  if (status.dwCurrentState != SERVICE_STOPPED) {
    std::cerr << command << ": " << name << " has not stopped within " << Seconds(kServiceStopWait)
              << "\n";
    return false;
  }
  if (process) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Waits only for what remains of the shared deadline. When the deadline has passed, the wait
    // is clamped to 0 and only tests whether the process has ended; a timeout and a failed wait
    // both count as not ended.
    if (WaitForSingleObject(process.get(), static_cast<DWORD>(std::max<std::int64_t>(
                                               left.count(), 0))) != WAIT_OBJECT_0) {
      std::cerr << command << ": " << name << " is stopped, but its process has not ended within "
                << Seconds(kServiceStopWait) << "\n";
      return false;
    }
  }
  return true;
}

int StopService(const ServiceOptions& options) {
  const std::string command = "wxhost service stop";
  try {
    const ServiceHandle manager = OpenServiceManager(SC_MANAGER_CONNECT);
    const std::wstring name = WideFromUtf8(options.name);
    const ServiceHandle service(
        OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_STATUS | SERVICE_STOP));
    if (!service) {
      const DWORD error = GetLastError();
      // A missing service counts as nothing to stop: the command says so and returns 0.
      if (error == ERROR_SERVICE_DOES_NOT_EXIST) {
        std::cout << command << ": there is no service " << options.name << "\n";
        return 0;
      }
      throw Error("cannot open the service " + options.name + ": " + SystemMessage(error));
    }
    // The service was opened with the two rights StopServiceAndWait needs, and that function has
    // already written the reason for any failure to stderr.
    if (!StopServiceAndWait(service.get(), options.name, command)) return 1;
    std::cout << command << ": " << options.name << " is stopped and its process has ended\n";
    return 0;
  } catch (const std::exception& error) {
    std::cerr << command << ": " << error.what() << "\n";
    return 1;
  }
}

}  // namespace host
