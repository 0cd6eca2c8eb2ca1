/*
 * Opens the local service manager with the requested access; on failure it throws Error with the
 * system's message and, on access denied, a hint.
 */
#include "host/service/ServiceManager.h"

#include "host/base/Error.h"
#include "host/base/WideText.h"

namespace host {

ServiceHandle OpenServiceManager(DWORD access) {
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, access));
  if (!manager) {
    const DWORD error = GetLastError();
    throw Error("cannot reach the service manager: " + SystemMessage(error) +
                (error == ERROR_ACCESS_DENIED ? "; run this from an administrator's console" : ""));
  }
  return manager;
}

}  // namespace host
