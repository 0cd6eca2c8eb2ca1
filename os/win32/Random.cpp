/*
 * Fills a buffer from Windows' system-preferred random generator through BCryptGenRandom, in
 * pieces of at most ULONG_MAX bytes, and throws on any failing status.
 */
#include <windows.h>
#include <bcrypt.h>

#include <climits>

#include "os/OsServices.h"
#include "rtlbase/SysUtils.h"

namespace os {

void FillRandom(void* buffer, std::size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ULONG chunk = size > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(size);
    if (BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
      throw rtl::Exception("random source failed");
    out += chunk;
    size -= chunk;
  }
}

}  // namespace os
