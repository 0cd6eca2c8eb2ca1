/*
 * Keeps the admitted connections in admission order, at most capacity_ of them; RequestRead marks
 * one as answered, and Release drops it. When full, Admit removes the oldest slot still waiting,
 * preferring one of the same process, then the same user, then anyone's.
 */
#include "host/status/StatusSlots.h"

#include <algorithm>

namespace host {
namespace {

// An unknown value on either side never matches, so TCP peers are never near each other.
bool Same(const std::optional<std::int64_t>& a, const std::optional<std::int64_t>& b) {
  return a && b && *a == *b;
}

}  // namespace

StatusSlots::Admission StatusSlots::Admit(Id id, const Origin& origin) {
  Admission admission;
  if (slots_.size() >= capacity_) {
    const auto oldestWaiting = [this](auto near) {
      return std::find_if(slots_.begin(), slots_.end(),
                          [&](const Slot& slot) { return !slot.requestRead && near(slot.origin); });
    };
    auto givesWay =
        oldestWaiting([&](const Origin& other) { return Same(other.process, origin.process); });
    if (givesWay == slots_.end())
      givesWay = oldestWaiting([&](const Origin& other) { return Same(other.user, origin.user); });
    if (givesWay == slots_.end()) givesWay = oldestWaiting([](const Origin&) { return true; });
    // Every slot has its request read: the newcomer is turned away, admitted false.
    if (givesWay == slots_.end()) return admission;
    admission.givesWay = givesWay->id;
    slots_.erase(givesWay);
  }
  slots_.push_back({id, origin, false});
  admission.admitted = true;
  return admission;
}

void StatusSlots::RequestRead(Id id) {
  const auto slot =
      std::find_if(slots_.begin(), slots_.end(), [id](const Slot& s) { return s.id == id; });
  if (slot != slots_.end()) slot->requestRead = true;
}

void StatusSlots::Release(Id id) {
  std::erase_if(slots_, [id](const Slot& slot) { return slot.id == id; });
}

}  // namespace host
