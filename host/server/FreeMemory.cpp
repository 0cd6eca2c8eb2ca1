#include "host/server/FreeMemory.h"

#include <atomic>
#include <cstdlib>  // defines __GLIBC__ with the C library

#if defined(WXHOST_MIMALLOC)
#include <mimalloc.h>
#elif defined(__GLIBC__)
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
#elif defined(__GLIBC__)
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
