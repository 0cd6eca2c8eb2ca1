/*
 * Fills a buffer with bytes from the kernel's random source through getrandom, and throws when the
 * source fails.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "os/OsServices.h"
#include "rtlbase/SysUtils.h"

namespace os {

void FillRandom(void* buffer, std::size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ssize_t got = getrandom(out, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw rtl::Exception(std::string("random source failed: ") + std::strerror(errno));
    }
    // getrandom may return fewer bytes than asked, so the loop moves past what arrived and asks
    // again for the rest.
    out += got;
    size -= static_cast<std::size_t>(got);
  }
}

}  // namespace os
