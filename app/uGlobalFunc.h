// Unit uGlobalFunc: where the module's own file lies.
#pragma once

#include "rtlbase/SysUtils.h"

namespace app {

// Full path of the module file itself, not of the host program that loaded it.
rtl::String GetDllFileName();

// The directory of the module file, with its trailing separator: GetDllFileName() up to and
// including its last separator ("\" or the drive colon on Windows, "/" elsewhere).
rtl::String GetDllPath();

}  // namespace app
