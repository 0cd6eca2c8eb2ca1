#include "host/server/FreeMemory.h"

#include <atomic>
#include <cstdlib>  // defines __GLIBC__ with the C library

// Under a sanitizer the allocator is the sanitizer's own: glibc's arenas hold none of the server's
// memory, and trimming them, which glibc then finds in a state it does not expect, crashes
// (a null chunk in mtrim, or an arena's count of threads gone wrong when a thread ends).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define WXHOST_SANITIZER_ALLOCATOR
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define WXHOST_SANITIZER_ALLOCATOR
#endif
#endif

#if defined(WXHOST_MIMALLOC)
#include <mimalloc.h>
#elif defined(__GLIBC__) && !defined(WXHOST_SANITIZER_ALLOCATOR)
#define WXHOST_GLIBC_TRIM
#include <malloc.h>
#endif

namespace host {
namespace {

std::atomic<unsigned> releasesAsked{0};
thread_local unsigned releasesDone = 0;
thread_local bool buffersGivenBack = false;

void ReleaseFreeMemory() {
#if defined(WXHOST_MIMALLOC)
  mi_collect(true);
#elif defined(WXHOST_GLIBC_TRIM)
  malloc_trim(0);
#endif
}

}  // namespace

void ReturnFreePagesPromptly() {
#if defined(WXHOST_MIMALLOC)
  mi_option_set(mi_option_decommit_delay, 0);
#endif
}

void AskToReleaseFreeMemory() {
  releasesAsked.fetch_add(1, std::memory_order_relaxed);
  ReleaseFreeMemoryIfAsked();
}

void NoteBuffersGivenBack() { buffersGivenBack = true; }

void ReleaseFreeMemoryIfAsked() {
  const unsigned asked = releasesAsked.load(std::memory_order_relaxed);
  if (asked == releasesDone && !buffersGivenBack) return;
  releasesDone = asked;
  buffersGivenBack = false;
  ReleaseFreeMemory();
}

}  // namespace host
