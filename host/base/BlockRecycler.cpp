#include "host/base/BlockRecycler.h"

#include <bit>
#include <new>

#include "host/base/Limits.h"

// Under AddressSanitizer a kept block is marked unusable, and a block handed out is usable only
// up to the bytes asked: a use after free or past the end is reported as with the heap's blocks.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WXHOST_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define WXHOST_ADDRESS_SANITIZER 1
#endif
#if defined(WXHOST_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace host {
namespace {

#if defined(WXHOST_ADDRESS_SANITIZER)
void MarkUnusable(void* block, std::size_t bytes) { ASAN_POISON_MEMORY_REGION(block, bytes); }
void MarkUsable(void* block, std::size_t bytes) { ASAN_UNPOISON_MEMORY_REGION(block, bytes); }
#else
void MarkUnusable(void*, std::size_t) {}
void MarkUsable(void*, std::size_t) {}
#endif

// Plain data, which stays readable while the thread's objects are destroyed: frees that come
// after the thread's recycler is gone (from objects destroyed later) go to the heap.
thread_local bool recyclerDestroyed = false;

}  // namespace

BlockRecycler::BlockRecycler(std::size_t keptBytesCap) : keptBytesCap_(keptBytesCap) {
  static_assert(ClassBytes(kClasses - 1) >= kMaxRecycledBlockBytes,
                "every recycled block size has a class");
  static_assert(kSmallestBlockBytes >= sizeof(FreeBlock) &&
                kSmallestBlockBytes % alignof(FreeBlock) == 0);
}

BlockRecycler::~BlockRecycler() {
  for (std::size_t sizeClass = 0; sizeClass < kClasses; ++sizeClass) {
    while (free_[sizeClass] != nullptr) ::operator delete(Take(sizeClass));
  }
}

std::size_t BlockRecycler::ClassOf(std::size_t bytes) noexcept {
  if (bytes <= kSmallestBlockBytes) return 0;
  return static_cast<std::size_t>(std::bit_width(bytes - 1)) -
         static_cast<std::size_t>(std::bit_width(kSmallestBlockBytes - 1));
}

void* BlockRecycler::Take(std::size_t sizeClass) noexcept {
  FreeBlock* const block = free_[sizeClass];
  MarkUsable(block, sizeof(FreeBlock));
  free_[sizeClass] = block->next;
  keptBytes_ -= ClassBytes(sizeClass);
  MarkUsable(block, ClassBytes(sizeClass));
  return block;
}

void* BlockRecycler::Allocate(std::size_t bytes) {
  if (bytes > kMaxRecycledBlockBytes) return ::operator new(bytes);
  const std::size_t sizeClass = ClassOf(bytes);
  void* const block =
      free_[sizeClass] != nullptr ? Take(sizeClass) : ::operator new(ClassBytes(sizeClass));
  MarkUnusable(static_cast<char*>(block) + bytes, ClassBytes(sizeClass) - bytes);
  return block;
}

void BlockRecycler::Free(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes > kMaxRecycledBlockBytes) return ::operator delete(block);
  const std::size_t sizeClass = ClassOf(bytes);
  MarkUsable(block, ClassBytes(sizeClass));
  if (keptBytes_ + ClassBytes(sizeClass) > keptBytesCap_) return ::operator delete(block);
  free_[sizeClass] = ::new (block) FreeBlock{free_[sizeClass]};
  keptBytes_ += ClassBytes(sizeClass);
  MarkUnusable(block, ClassBytes(sizeClass));
}

BlockRecycler* BlockRecycler::OfThisThread() noexcept {
  if (recyclerDestroyed) return nullptr;
  struct ThreadRecycler {
    BlockRecycler recycler{kRecycledBytesPerThread};
    ~ThreadRecycler() { recyclerDestroyed = true; }
  };
  thread_local ThreadRecycler ofThisThread;
  return &ofThisThread.recycler;
}

void* BlockRecycler::AllocateOnThisThread(std::size_t bytes) {
  if (BlockRecycler* const recycler = OfThisThread()) return recycler->Allocate(bytes);
  // Of its class's size all the same: it may be freed into another thread's recycler.
  return ::operator new(bytes > kMaxRecycledBlockBytes ? bytes : ClassBytes(ClassOf(bytes)));
}

void BlockRecycler::FreeOnThisThread(void* block, std::size_t bytes) noexcept {
  if (BlockRecycler* const recycler = OfThisThread()) return recycler->Free(block, bytes);
  ::operator delete(block);
}

}  // namespace host
