/*
 * Drives StatusSlots with a capacity of three through scripted arrivals, reads of a request and
 * closes, and checks each admission's verdict and the connection it displaces. The cases pin down
 * the rule for a full table: a connection still waiting for its request gives way, first one of
 * the newcomer's own process, then one of its user's other processes, otherwise the oldest waiting
 * one. A connection whose request has been read is never displaced, and when all of them are being
 * answered the newcomer is turned away. Closing or reading on a connection that was displaced or
 * refused changes nothing.
 */
#include "host/status/StatusSlots.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using host::StatusSlots;
using Id = StatusSlots::Id;
using Origin = StatusSlots::Origin;

// Small, so three arrivals fill the table.
constexpr std::size_t kCapacity = 3;

// TCP peers: the system does not say who they are.
const Origin kUnknown{};
// Processes on a Unix-domain socket: a hog of user 1000 in two processes, a scraper of user 2000,
// and a scraper of the hog's own user.
const Origin kHog{101, 1000};
// The same user as kHog but another process, so the rule that prefers the same user can be told
// apart from the one that prefers the same process.
const Origin kHogsOtherProcess{102, 1000};
const Origin kScraper{201, 2000};
// The hog's user but its own process: the hog's connections count as its user's, not as its own.
const Origin kScraperOfTheHogsUser{301, 1000};

// One event and what the slots answer to it.
struct Step {
  enum Kind { Arrives, RequestRead, Closes } kind;
  Id id;
  Origin origin{};
  // Checked only for Arrives. A plain admission expects admitted and no connection to give way.
  bool admitted = true;          // Arrives
  std::optional<Id> givesWay{};  // Arrives: the connection to close for it
};

Step Arrives(Id id, Origin origin = kUnknown) { return {Step::Arrives, id, origin}; }
Step ArrivesInPlaceOf(Id id, Id givesWay, Origin origin = kUnknown) {
  return {Step::Arrives, id, origin, true, givesWay};
}
// Refused, so no connection gives way for it.
Step TurnedAway(Id id) { return {Step::Arrives, id, kUnknown, false}; }
Step RequestRead(Id id) { return {Step::RequestRead, id}; }
Step Closes(Id id) { return {Step::Closes, id}; }

struct Case {
  const char* what;
  std::vector<Step> steps;
  std::size_t openAtEnd;
};

// In the third case, 10 replaces 1 and then has its request read. After that, 4, 5, 6 and 7
// replace 2, 3, 4 and 5 in turn, and 10 is never chosen.
const Case kCases[] = {
    {"up to the capacity, connections are admitted as they come",
     {Arrives(1), Arrives(2), Arrives(3)},
     3},
    {"beyond, the oldest one still waiting for its request gives way",
     {Arrives(1), Arrives(2), Arrives(3), ArrivesInPlaceOf(4, 1), ArrivesInPlaceOf(5, 2)},
     3},
    {"a scraper that sends its request before others arrive is answered",
     {Arrives(1), Arrives(2), Arrives(3), ArrivesInPlaceOf(10, 1), RequestRead(10),
      ArrivesInPlaceOf(4, 2), ArrivesInPlaceOf(5, 3), ArrivesInPlaceOf(6, 4),
      ArrivesInPlaceOf(7, 5)},
     3},
    {"a process that reconnects as each of its connections is closed pushes out only its own",
     {Arrives(1, kHog), Arrives(2, kHog), Arrives(3, kHog), ArrivesInPlaceOf(10, 1, kScraper),
      ArrivesInPlaceOf(4, 2, kHog), ArrivesInPlaceOf(5, 3, kHog), ArrivesInPlaceOf(6, 4, kHog),
      ArrivesInPlaceOf(7, 5, kHog), RequestRead(10), ArrivesInPlaceOf(8, 6, kHog)},
     3},
    {"processes of one user push out each other's before another user's",
     {Arrives(1, kHog), Arrives(10, kScraper), Arrives(2, kHog),
      ArrivesInPlaceOf(3, 1, kHogsOtherProcess), ArrivesInPlaceOf(4, 2, kHog),
      ArrivesInPlaceOf(5, 4, kHog), ArrivesInPlaceOf(6, 3, kHogsOtherProcess)},
     3},
    {"a scraper of the hog's own user is no one's own: the hog's oldest gives way",
     {Arrives(1, kHog), Arrives(2, kHog), Arrives(3, kHog),
      ArrivesInPlaceOf(10, 1, kScraperOfTheHogsUser)},
     3},
    {"a peer the system does not name pushes out the oldest, whoever's it is",
     {Arrives(10, kScraper), Arrives(1, kHog), Arrives(2, kHog), ArrivesInPlaceOf(3, 10, kUnknown),
      ArrivesInPlaceOf(4, 1, kUnknown), ArrivesInPlaceOf(5, 2, kUnknown)},
     3},
    {"one whose request has arrived is answered and never gives way, even to its own",
     {Arrives(1, kHog), Arrives(2), Arrives(3), RequestRead(1), ArrivesInPlaceOf(4, 2, kHog)},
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

TEST(StatusSlots, TheOldestConnectionWaitingForItsRequestNearestToTheNewcomerGivesWay) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A new table for each case keeps the cases independent.
    StatusSlots slots(kCapacity);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      switch (step.kind) {
        case Step::Arrives: {
          const StatusSlots::Admission admission = slots.Admit(step.id, step.origin);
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
      // After any step the open count stays within capacity: a displacing newcomer takes the freed
      // slot, so the count stays at three.
      EXPECT_LE(slots.Open(), kCapacity) << "step " << i;
    }
    // Ending at zero in the last case shows that closing a connection whose request was read frees
    // its slot too.
    EXPECT_EQ(slots.Open(), c.openAtEnd);
  }
}

}  // namespace
