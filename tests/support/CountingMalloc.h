// A count of the heap allocations a piece of work makes, on any thread, seen by a malloc family
// of the test program's own: it takes over the C library's (so libstdc++'s operator new, which
// calls malloc, and a loaded library that calls malloc through the C library's dynamic symbol are
// counted too). Linked into a test program once; the sanitizers' allocators would replace it.
#pragma once

#include <atomic>

namespace test_support {

extern std::atomic<bool> countingAllocations;
extern std::atomic<long> allocationsCounted;

// Allocations made while `work` runs, on this thread or any other.
template <class Work>
long AllocationsOf(Work&& work) {
  allocationsCounted.store(0);
  countingAllocations.store(true);
  work();
  countingAllocations.store(false);
  return allocationsCounted.load();
}

}  // namespace test_support
