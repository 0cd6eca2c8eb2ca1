// <bcrypt.h> needs the types of <windows.h>.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <cstdint>
#include <limits>
#include <string>

#include "host/base/Error.h"
#include "host/check/RandomPick.h"

namespace host {

// From the system's generator: the C++ library's random device is not random under every
// Windows compiler.
std::size_t RandomBelow(std::size_t count) {
  // Values at or above the largest multiple of `count` are drawn again, so that every remainder
  // is as likely.
  const std::uint64_t limit =
      std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % count;
  for (;;) {
    std::uint64_t value = 0;
    const NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status))
      throw Error("BCryptGenRandom failed with status " +
                  std::to_string(static_cast<unsigned long>(status)));
    if (value < limit) return static_cast<std::size_t>(value % count);
  }
}

}  // namespace host
