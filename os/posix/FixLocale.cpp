#include "os/OsServices.h"
#include "os/posix/CodePage.h"
#include "os/posix/Collation.h"

namespace os {

// Both are made once, on first use, from the environment of that moment; using them is what
// fixes them.
void FixLocale() {
  (void)posix::SystemCodePage();
  (void)posix::SystemCollator();
}

}  // namespace os
