// Small blocks of memory kept when freed and handed out again, so that work repeated on a thread
// (a request's header fields, their names and values, the request line) stops calling the heap
// once the thread has done it once. Blocks are grouped in size classes of powers of two, up to
// kMaxRecycledBlockBytes (host/base/Limits.h); a larger block goes to the heap and back. A recycler
// keeps at most a given number of bytes; a block freed beyond that goes back to the heap.
//
// Every block of a class is as large as the class, whichever recycler or thread handed it out, so
// a block may be freed into any recycler: one freed on another thread joins that thread's blocks.
// A recycler is used by one thread at a time; each thread has its own (OfThisThread).
#pragma once

#include <array>
#include <cstddef>

namespace host {

class BlockRecycler {
 public:
  // `keptBytesCap`: the most bytes of free blocks it keeps.
  explicit BlockRecycler(std::size_t keptBytesCap);
  ~BlockRecycler();
  BlockRecycler(const BlockRecycler&) = delete;
  BlockRecycler& operator=(const BlockRecycler&) = delete;

  // A block of at least `bytes`, aligned for any type (as operator new's).
  void* Allocate(std::size_t bytes);
  // `bytes` as asked of Allocate, here or in any other recycler.
  void Free(void* block, std::size_t bytes) noexcept;
  // Bytes of free blocks kept.
  std::size_t KeptBytes() const { return keptBytes_; }

  // The calling thread's recycler, which keeps up to kRecycledBytesPerThread; none once the
  // thread has ended so far that it is destroyed (then blocks come from the heap and go back).
  static BlockRecycler* OfThisThread() noexcept;
  // Allocate and Free through the calling thread's recycler, or the heap without one.
  static void* AllocateOnThisThread(std::size_t bytes);
  static void FreeOnThisThread(void* block, std::size_t bytes) noexcept;

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  static constexpr std::size_t kSmallestBlockBytes = 16;
  static constexpr std::size_t kClasses = 12;  // 16 bytes to 32 KiB

  // The class of a block of `bytes`, which must be no more than kMaxRecycledBlockBytes.
  static std::size_t ClassOf(std::size_t bytes) noexcept;
  // Unlinks the first kept block of a class, which must have one.
  void* Take(std::size_t sizeClass) noexcept;
  static constexpr std::size_t ClassBytes(std::size_t sizeClass) noexcept {
    return kSmallestBlockBytes << sizeClass;
  }

  std::array<FreeBlock*, kClasses> free_{};
  std::size_t keptBytes_ = 0;
  const std::size_t keptBytesCap_;
};

}  // namespace host
