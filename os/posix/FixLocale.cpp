#include "os/OsServices.h"
#include "os/posix/CodePage.h"
#include "os/posix/Collation.h"

namespace os {

// Both are made once, on first use, from the environment of that moment; using them is what
// fixes them. The converter is made here too, so that a code page the module cannot convert to
// stops the load with its reason rather than fail each request.
void FixLocale() {
  (void)posix::SystemConverter();
  (void)posix::SystemCollator();
}

}  // namespace os
