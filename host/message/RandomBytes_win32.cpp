// <bcrypt.h> needs the types of <windows.h>.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <string>

#include "host/base/Error.h"
#include "host/message/RandomBytes.h"

namespace host::message {

void FillRandomBytes(std::span<unsigned char> bytes) {
  const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (!BCRYPT_SUCCESS(status))
    throw Error("BCryptGenRandom failed with status " +
                std::to_string(static_cast<unsigned long>(status)));
}

}  // namespace host::message
