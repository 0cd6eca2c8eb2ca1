// What a thread keeps between the requests it serves, so that a request reuses the memory of the
// one before instead of allocating: the request's workspace (TRequestWorkspace, Dispatcher.h) and
// a few spare blocks for the small objects every request makes and destroys (its session, the
// session's browser and data objects).
//
// The module may be unloaded while the host's threads live on, and a thread-local object with a
// destructor would keep the library loaded (the C library's rule for such objects), so nothing
// here is a C++ thread_local: on POSIX systems a thread's share hangs on a thread-specific key,
// given back when the thread ends, and everything left is given back when the module unloads.
// Elsewhere (Windows) nothing is kept: each request makes its workspace and allocates as usual.
#pragma once

#include <cstddef>
#include <memory>

namespace platform {

struct TRequestWorkspace;

namespace perthread {

// The calling thread's workspace, made on its first request; null where threads keep nothing.
TRequestWorkspace* Workspace();

// A block of `size` bytes (aligned for any object of that size), from the calling thread's spare
// blocks when one of that size is there, else from the heap. Blocks may be given back by any
// thread, in either function, whatever thread took them.
void* Allocate(std::size_t size);
void Deallocate(void* block, std::size_t size) noexcept;

// Gives back every thread's workspace and spare blocks; later calls start afresh. The module's
// unload step calls it after the sessions are gone; no request may be running.
void ReleaseAll() noexcept;

// An allocator over Allocate and Deallocate, for std::allocate_shared.
template <class T>
struct Allocator {
  using value_type = T;
  Allocator() = default;
  template <class U>
  Allocator(const Allocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(Allocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { Deallocate(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const Allocator<U>&) const noexcept {
    return true;
  }
};

// Base of classes whose objects are made and destroyed by every request: their operator new and
// delete take and give back this thread's spare blocks.
struct Recycled {
  static void* operator new(std::size_t size) { return Allocate(size); }
  static void operator delete(void* block, std::size_t size) noexcept { Deallocate(block, size); }
};

}  // namespace perthread
}  // namespace platform
