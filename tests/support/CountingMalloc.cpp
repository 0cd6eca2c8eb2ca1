/*
 * Replaces the C allocation functions with versions that add one to a shared counter while
 * counting is switched on, then pass the call to the __libc_* entry points. The flag and counter
 * are the atomics the header declares and that AllocationsOf sets and reads. `free` is passed
 * through uncounted, so the count is of allocations only.
 */
#include "tests/support/CountingMalloc.h"

#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace test_support {

std::atomic<bool> countingAllocations{false};
std::atomic<long> allocationsCounted{0};

}  // namespace test_support

namespace {

// Both the flag and the counter use relaxed order, so this does no more than count.
void Count() {
  if (test_support::countingAllocations.load(std::memory_order_relaxed))
    test_support::allocationsCounted.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) {
  Count();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  Count();
  return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
  // Every call is counted, whether the block grows, shrinks or starts out null.
  Count();
  return __libc_realloc(block, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  Count();
  void* block = __libc_memalign(alignment, size);
  // On failure `*out` is left unwritten and the error is returned rather than set in errno.
  if (!block) return ENOMEM;
  *out = block;
  return 0;
}
void free(void* block) { __libc_free(block); }
}
