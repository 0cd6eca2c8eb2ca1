// A standard allocator that takes its memory from the calling thread's BlockRecycler: containers
// that are filled, emptied and filled again on a thread (a request's fields) reuse their blocks
// instead of going to the heap each time. Stateless, so any two are equal: memory allocated on
// one thread may be freed on another (BlockRecycler.h).
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "host/base/BlockRecycler.h"

namespace host {

template <class T>
class RecyclingAllocator {
 public:
  using value_type = T;
  using is_always_equal = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;

  RecyclingAllocator() noexcept = default;
  template <class U>
  RecyclingAllocator(const RecyclingAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                  "blocks are aligned as operator new's");
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(BlockRecycler::AllocateOnThisThread(count * sizeof(T)));
  }
  void deallocate(T* block, std::size_t count) noexcept {
    BlockRecycler::FreeOnThisThread(block, count * sizeof(T));
  }

  template <class U>
  friend bool operator==(const RecyclingAllocator&, const RecyclingAllocator<U>&) noexcept {
    return true;
  }
};

// Text whose memory beyond the short-string buffer is recycled.
using RecycledString = std::basic_string<char, std::char_traits<char>, RecyclingAllocator<char>>;

// An object in a recycled block, for one that a thread makes and ends again and again (a
// request's parser): it costs no call to the heap, and no room while there is none.
template <class T>
struct RecycledDeleter {
  void operator()(T* object) const noexcept {
    object->~T();
    BlockRecycler::FreeOnThisThread(object, sizeof(T));
  }
};

template <class T>
using RecycledPtr = std::unique_ptr<T, RecycledDeleter<T>>;

template <class T, class... Args>
RecycledPtr<T> MakeRecycled(Args&&... args) {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "blocks are aligned as operator new's");
  void* block = BlockRecycler::AllocateOnThisThread(sizeof(T));
  try {
    return RecycledPtr<T>(new (block) T(std::forward<Args>(args)...));
  } catch (...) {
    BlockRecycler::FreeOnThisThread(block, sizeof(T));
    throw;
  }
}

}  // namespace host
