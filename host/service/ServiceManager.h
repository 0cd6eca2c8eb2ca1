// The service manager of this machine, opened for what a command needs. Windows only.
#pragma once

#include <windows.h>

#include "host/service/WindowsHandles.h"

namespace host {

// Throws Error, which says to use an administrator's console when access is denied.
ServiceHandle OpenServiceManager(DWORD access);

}  // namespace host
