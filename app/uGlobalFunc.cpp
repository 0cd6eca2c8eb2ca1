/*
 * Thin forwards to the OS queries for this module's own path.
 */
#include "app/uGlobalFunc.h"

#include "os/ModulePath.h"

namespace app {

rtl::String GetDllFileName() { return os::ModuleFileName(); }

rtl::String GetDllPath() { return os::ModuleDirectory(); }

}  // namespace app
