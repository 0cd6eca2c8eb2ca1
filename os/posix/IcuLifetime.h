// Keeps the ICU libraries loaded for the rest of the process once the module has used them.
#pragma once

namespace os::posix {

// ICU keeps its data caches until u_cleanup(), which a library must not call: the program that
// loads the module may use ICU too. If ICU were unloaded together with the module, those caches
// would be lost with every unload; kept loaded, the next load of the module finds them again.
// Safe to call from many threads; only the first call does anything.
void KeepIcuLoaded() noexcept;

}  // namespace os::posix
