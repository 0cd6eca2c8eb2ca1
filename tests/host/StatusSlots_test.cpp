#include "host/StatusSlots.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using host::StatusSlots;
using Id = StatusSlots::Id;

constexpr std::size_t kCapacity = 3;

// One event and what the slots answer to it.
struct Step {
  enum Kind { Arrives, RequestRead, Closes } kind;
  Id id;
  bool admitted = true;          // Arrives
  std::optional<Id> givesWay{};  // Arrives: the connection to close for it
};

Step Arrives(Id id) { return {Step::Arrives, id}; }
Step ArrivesInPlaceOf(Id id, Id givesWay) { return {Step::Arrives, id, true, givesWay}; }
Step TurnedAway(Id id) { return {Step::Arrives, id, false}; }
Step RequestRead(Id id) { return {Step::RequestRead, id}; }
Step Closes(Id id) { return {Step::Closes, id}; }

struct Case {
  const char* what;
  std::vector<Step> steps;
  std::size_t openAtEnd;
};

const Case kCases[] = {
    {"up to the capacity, connections are admitted as they come",
     {Arrives(1), Arrives(2), Arrives(3)},
     3},
    {"beyond, the oldest one still waiting for its request gives way",
     {Arrives(1), Arrives(2), Arrives(3), ArrivesInPlaceOf(4, 1), ArrivesInPlaceOf(5, 2)},
     3},
    {"a client holding every slot and reconnecting cannot keep out a scraper that sends its "
     "request at once",
     {Arrives(1), Arrives(2), Arrives(3), ArrivesInPlaceOf(10, 1), RequestRead(10),
      ArrivesInPlaceOf(4, 2), ArrivesInPlaceOf(5, 3), ArrivesInPlaceOf(6, 4),
      ArrivesInPlaceOf(7, 5)},
     3},
    {"one whose request has arrived is answered and never gives way",
     {Arrives(1), Arrives(2), Arrives(3), RequestRead(1), ArrivesInPlaceOf(4, 2)},
     3},
    {"when every one is being answered, a new one is turned away",
     {Arrives(1), Arrives(2), Arrives(3), RequestRead(1), RequestRead(2), RequestRead(3),
      TurnedAway(4), Closes(2), Arrives(5)},
     3},
    {"a connection that closes frees its slot",
     {Arrives(1), Arrives(2), Arrives(3), Closes(1), Arrives(4), ArrivesInPlaceOf(5, 2)},
     3},
    {"one that gave way, or was turned away, changes nothing when it closes",
     {Arrives(1), Arrives(2), Arrives(3), ArrivesInPlaceOf(4, 1), Closes(1), ArrivesInPlaceOf(5, 2),
      RequestRead(3), RequestRead(4), RequestRead(5), TurnedAway(6), Closes(6)},
     3},
    {"a request read on a connection that gave way does not protect anyone",
     {Arrives(1), Arrives(2), Arrives(3), ArrivesInPlaceOf(4, 1), RequestRead(1),
      ArrivesInPlaceOf(5, 2)},
     3},
    {"all closed, all slots free",
     {Arrives(1), Arrives(2), RequestRead(2), Closes(1), Closes(2)},
     0},
};

TEST(StatusSlots, TheOldestConnectionWaitingForItsRequestGivesWay) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    StatusSlots slots(kCapacity);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      switch (step.kind) {
        case Step::Arrives: {
          const StatusSlots::Admission admission = slots.Admit(step.id);
          EXPECT_EQ(admission.admitted, step.admitted) << "step " << i;
          EXPECT_EQ(admission.givesWay, step.givesWay) << "step " << i;
          break;
        }
        case Step::RequestRead:
          slots.RequestRead(step.id);
          break;
        case Step::Closes:
          slots.Release(step.id);
          break;
      }
      EXPECT_LE(slots.Open(), kCapacity) << "step " << i;
    }
    EXPECT_EQ(slots.Open(), c.openAtEnd);
  }
}

}  // namespace
