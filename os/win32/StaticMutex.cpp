/*
 * Implements StaticMutex's lock and unlock as exclusive acquire and release of a Windows slim
 * reader/writer lock kept in the pointer-sized lock_ field.
 */
#include "os/StaticMutex.h"

#include <windows.h>

namespace os {

static_assert(sizeof(SRWLOCK) == sizeof(void*) && alignof(SRWLOCK) == alignof(void*),
              "StaticMutex holds an SRWLOCK in the room of one pointer");

void StaticMutex::lock() noexcept { AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&lock_)); }

void StaticMutex::unlock() noexcept { ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&lock_)); }

}  // namespace os
