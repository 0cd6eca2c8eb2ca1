// The file of the module itself: the shared library when this code is linked into it,
// the executable when it is linked into a program (a test binary). Never the host's file
// when the host loaded the module.
#pragma once

#include <string>

namespace os {

// Full, absolute path of the module file: for a library, the path it was loaded by, with the
// symbolic links on it kept, not resolved. Worked out once, on the first call, which the module
// makes while it loads (the host may change its working directory afterwards); later calls
// return the same text. Safe to call from many threads at once.
// Throws rtl::Exception when the system cannot tell the module's file.
std::u16string ModuleFileName();

}  // namespace os
