// A module-wide object that no exit handler destroys.
#pragma once

#include <new>
#include <utility>

namespace rtl {

// Holds a T that is constructed on first use and never destroyed; meant for function-local
// statics:
//
//   Registry& TheRegistry() {
//     static rtl::NeverDestroyed<Registry> registry;
//     return *registry;
//   }
//
// An ordinary function-local static is destroyed by the process's exit handlers, and the
// module's unload step can run after them (module/wxmodule.cpp tells when). The objects that
// the unload step touches are kept in this holder instead, and the unload step releases what
// they hold, so that nothing is left behind when the library itself is unloaded.
template <class T>
class NeverDestroyed {
 public:
  template <class... Args>
  explicit NeverDestroyed(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;
  // Trivial on purpose: no exit handler is registered for the holder.
  ~NeverDestroyed() = default;

  T& operator*() noexcept { return *std::launder(reinterpret_cast<T*>(storage_)); }
  T* operator->() noexcept { return &**this; }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace rtl
