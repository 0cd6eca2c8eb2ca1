// Bytes that all connections together may hold at once, of one kind. Two are kept: request
// bodies, and answers waiting for their client to take them.
//
// A request takes its body's share when the body is announced (Content-Length) or as each chunk
// is announced, and gives it back when it has been answered; a body that would not fit is refused
// (503) instead of being buffered, so that many slow uploads cannot exhaust the memory between
// them. An answer that the client does not take at once is already made: it takes its share
// whatever is left (GrowPast), and while the budget is spent new requests are refused (503), so
// that many slow readers of large answers cannot exhaust the memory between them either.
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

namespace host {

class ByteBudget {
 public:
  explicit ByteBudget(std::size_t limit) : limit_(limit) {}
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  // Bytes taken from the budget, given back when it ends.
  class Reservation {
   public:
    Reservation() = default;
    Reservation(Reservation&& other) noexcept
        : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}
    Reservation& operator=(Reservation&& other) noexcept {
      if (this != &other) {
        Release();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
      }
      return *this;
    }
    ~Reservation() { Release(); }

    // Takes `bytes` more from `budget` (the same one every time); false, taking nothing, when
    // they would not fit.
    bool Grow(ByteBudget& budget, std::size_t bytes);
    // Takes `bytes` more even beyond the limit: for memory already in use, counted so that what
    // comes next is refused.
    void GrowPast(ByteBudget& budget, std::size_t bytes);
    std::size_t Bytes() const { return bytes_; }
    void Release();

   private:
    ByteBudget* budget_ = nullptr;
    std::size_t bytes_ = 0;
  };

  // Nothing more fits: the reservations reach or pass the limit.
  bool Spent() const { return used_.load(std::memory_order_relaxed) >= limit_; }

  // Read by the tests only.
  std::size_t InUse() const { return used_.load(std::memory_order_relaxed); }

 private:
  bool TryTake(std::size_t bytes);
  void Give(std::size_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }
  void Take(std::size_t bytes) { used_.fetch_add(bytes, std::memory_order_relaxed); }

  const std::size_t limit_;
  std::atomic<std::size_t> used_{0};
};

}  // namespace host
