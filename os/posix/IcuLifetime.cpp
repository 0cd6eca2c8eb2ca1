#include "os/posix/IcuLifetime.h"

#include <dlfcn.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>

namespace os::posix {
namespace {

// Takes one more, never released, reference on the library that holds `symbol`.
void Pin(const void* symbol) noexcept {
  Dl_info info{};
  if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return;
  // RTLD_NOLOAD: only the copy already loaded; RTLD_NODELETE: never unloaded from now on.
  dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

void KeepIcuLoaded() noexcept {
  static const bool pinned = [] {
    Pin(reinterpret_cast<const void*>(&ucnv_open));  // the common library (and its data)
    Pin(reinterpret_cast<const void*>(&ucol_open));  // the collation library
    return true;
  }();
  (void)pinned;
}

}  // namespace os::posix
