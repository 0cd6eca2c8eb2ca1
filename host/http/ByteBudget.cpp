/*
 * Keeps an atomic count of reserved bytes against a limit, shared without a lock by every
 * Reservation that grows from the budget.
 */
#include "host/http/ByteBudget.h"

namespace host {

bool ByteBudget::TryTake(std::size_t bytes) {
  std::size_t used = used_.load(std::memory_order_relaxed);
  do {
    if (bytes > limit_ - used) return false;
  } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  return true;
}

bool ByteBudget::Reservation::Grow(ByteBudget& budget, std::size_t bytes) {
  if (!budget.TryTake(bytes)) return false;
  budget_ = &budget;
  bytes_ += bytes;
  return true;
}

void ByteBudget::Reservation::GrowPast(ByteBudget& budget, std::size_t bytes) {
  budget.Take(bytes);
  budget_ = &budget;
  bytes_ += bytes;
}

void ByteBudget::Reservation::Release() {
  // Gives back once; a later Release or the destructor then does nothing.
  if (budget_ != nullptr && bytes_ > 0) budget_->Give(bytes_);
  budget_ = nullptr;
  bytes_ = 0;
}

}  // namespace host
