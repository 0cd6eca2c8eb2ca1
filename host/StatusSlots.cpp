/*
 * Keeps admitted connections in admission order, so the first one whose request has not been read
 * is the one that has waited longest.
 */
#include "host/StatusSlots.h"

#include <algorithm>

namespace host {

StatusSlots::Admission StatusSlots::Admit(Id id) {
  Admission admission;
  // At capacity, the oldest waiting connection is evicted to make room. If every slot is being
  // answered, the new one is refused and admitted stays false; with capacity 0 every connection is
  // refused.
  if (slots_.size() >= capacity_) {
    const auto oldestWaiting = std::find_if(slots_.begin(), slots_.end(),
                                            [](const Slot& slot) { return !slot.requestRead; });
    if (oldestWaiting == slots_.end()) return admission;
    admission.givesWay = oldestWaiting->id;
    slots_.erase(oldestWaiting);
  }
  slots_.push_back({id, false});
  admission.admitted = true;
  return admission;
}

void StatusSlots::RequestRead(Id id) {
  const auto slot =
      std::find_if(slots_.begin(), slots_.end(), [id](const Slot& s) { return s.id == id; });
  // An unknown id, such as one that already gave way, is ignored.
  if (slot != slots_.end()) slot->requestRead = true;
}

void StatusSlots::Release(Id id) {
  std::erase_if(slots_, [id](const Slot& slot) { return slot.id == id; });
}

}  // namespace host
