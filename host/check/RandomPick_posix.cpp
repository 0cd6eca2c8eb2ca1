#include <random>

#include "host/check/RandomPick.h"

namespace host {

// A generator seeded once per thread from the system's random device serves: nothing secret is
// made from it.
std::size_t RandomBelow(std::size_t count) {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, count - 1);
  return pick(generator);
}

}  // namespace host
