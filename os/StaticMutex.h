// A mutex that is ready before any constructor of the module has run.
#pragma once

#ifndef _WIN32
#include <mutex>
#endif

namespace os {

// Constant-initialized, so that a file-scope one can be locked by the module's load step, which
// runs before the static constructors of the module's other files. Declare it constinit.
#ifdef _WIN32
// mingw-w64's std::mutex has no constant initializer (its pthread initializer is a pointer
// cast); a slim reader/writer lock has one and needs no clean-up either.
class StaticMutex {
 public:
  constexpr StaticMutex() noexcept = default;
  StaticMutex(const StaticMutex&) = delete;
  StaticMutex& operator=(const StaticMutex&) = delete;

  void lock() noexcept;
  void unlock() noexcept;

 private:
  // The slim reader/writer lock: one pointer, all bits clear when unlocked (SRWLOCK_INIT).
  void* lock_ = nullptr;
};
#else
using StaticMutex = std::mutex;
#endif

}  // namespace os
