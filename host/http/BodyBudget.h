// The bytes of request bodies that all connections together may hold at once. A request takes
// its share when its body is announced (Content-Length) or as each chunk is announced, and gives
// it back when it has been answered; a body that would not fit is refused (503) instead of being
// buffered, so that many slow uploads cannot exhaust the memory between them.
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

namespace host {

class BodyBudget {
 public:
  explicit BodyBudget(std::size_t limit) : limit_(limit) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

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
    bool Grow(BodyBudget& budget, std::size_t bytes);
    std::size_t Bytes() const { return bytes_; }
    void Release();

   private:
    BodyBudget* budget_ = nullptr;
    std::size_t bytes_ = 0;
  };

  // Read by the tests only.
  std::size_t InUse() const { return used_.load(std::memory_order_relaxed); }

 private:
  bool TryTake(std::size_t bytes);
  void Give(std::size_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }

  const std::size_t limit_;
  std::atomic<std::size_t> used_{0};
};

}  // namespace host
