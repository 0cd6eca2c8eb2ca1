/*
 * Checks how a ConnectionRegistry admits connections against a total cap and a per-client cap, and
 * how StopAll ends them. The first test plays scripted arrivals and closes, comparing each
 * Admission and the open count after every step. The second admits three connections, removes one,
 * then stops all and tries one more.
 */
#include "host/server/ConnectionRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using host::ConnectionRegistry;
using host::Peer;
using Admission = ConnectionRegistry::Admission;

// Counts RequestStop calls so the test can see which connections StopAll reached.
class FakeConnection : public host::Connection {
 public:
  void RequestStop() override { ++stopRequests; }
  int stopRequests = 0;
};

// The text is the address as written; the middle field is false here and true only for
// ArrivesOnUnixSocket. Boost's make_address throws on text that is not an address.
Peer IpPeer(const std::string& text) { return {boost::asio::ip::make_address(text), false, text}; }

// A connection that arrives, or the one opened by step `opened` that goes away.
struct Step {
  Peer peer;
  bool exempt = false;
  Admission admission = Admission::Admitted;
  int closes = -1;  // >= 0: instead of arriving, the connection of that step closes
};

Step Arrives(const char* address, Admission admission, bool exempt = false) {
  return {IpPeer(address), exempt, admission};
}
Step ArrivesOnUnixSocket(Admission admission) { return {Peer{{}, true, "unix"}, false, admission}; }
Step Closes(int step) { return {{}, false, Admission::Admitted, step}; }

struct Case {
  const char* what;
  std::size_t maxConnections;
  std::size_t maxPerClient;
  std::vector<Step> steps;
};

// In the first case, with a cap of 2, ::3 and ::ffff:ffff:ffff:ffff fall in the /64 of ::1 and ::2
// and are refused. 2001:db8:0:1::1 lies in the next /64 and is admitted.
const Case kCases[] = {
    {"the addresses of one IPv6 /64 share the cap of one client",
     10,
     2,
     {Arrives("2001:db8::1", Admission::Admitted), Arrives("2001:db8::2", Admission::Admitted),
      Arrives("2001:db8::3", Admission::ClientFull),
      Arrives("2001:db8::ffff:ffff:ffff:ffff", Admission::ClientFull),
      Arrives("2001:db8:0:1::1", Admission::Admitted)}},
    {"IPv4 addresses count one by one, and their IPv4-mapped spelling as themselves",
     10,
     2,
     {Arrives("192.0.2.1", Admission::Admitted), Arrives("::ffff:192.0.2.1", Admission::Admitted),
      Arrives("192.0.2.1", Admission::ClientFull), Arrives("192.0.2.2", Admission::Admitted)}},
    {"a connection that closes makes room for its /64 again",
     10,
     1,
     {Arrives("2001:db8::1", Admission::Admitted), Arrives("2001:db8::2", Admission::ClientFull),
      Closes(0), Arrives("2001:db8::2", Admission::Admitted),
      Arrives("2001:db8::1", Admission::ClientFull)}},
    {"an exempt peer (a trusted proxy) counts only against the total",
     3,
     1,
     {Arrives("2001:db8::1", Admission::Admitted),
      Arrives("2001:db8::2", Admission::Admitted, true),
      Arrives("2001:db8::3", Admission::Admitted, true),
      Arrives("2001:db8::4", Admission::Full, true), Arrives("198.51.100.1", Admission::Full)}},
    {"the peers of a Unix-domain socket are one client",
     10,
     2,
     {ArrivesOnUnixSocket(Admission::Admitted), ArrivesOnUnixSocket(Admission::Admitted),
      ArrivesOnUnixSocket(Admission::ClientFull), Arrives("192.0.2.1", Admission::Admitted)}},
};

TEST(ConnectionRegistry, CountsEachClientAgainstItsCapAndAllAgainstTheTotal) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // With a total of 3 in the exempt case, the fourth arrival is Full although exempt. The fifth
    // is Full although its client has no connection, because the total applies to every peer.
    ConnectionRegistry registry(c.maxConnections, c.maxPerClient);
    std::vector<std::shared_ptr<FakeConnection>> connections;
    std::size_t open = 0;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      // A connection is pushed for every step, closes included, so connections[k] is always the
      // one made at step k and Closes can name a step by its index.
      connections.push_back(std::make_shared<FakeConnection>());
      if (step.closes >= 0) {
        registry.Remove(connections[static_cast<std::size_t>(step.closes)].get());
        // open stays right only if the named step was admitted; the one Closes in the cases names
        // step 0, which was.
        --open;
      } else {
        EXPECT_EQ(registry.Admit(connections.back(), step.peer, step.exempt), step.admission)
            << "step " << i << ": " << step.peer.text;
        if (step.admission == Admission::Admitted) ++open;
      }
      EXPECT_EQ(registry.Count(), open) << "after step " << i;
    }
  }
}

TEST(ConnectionRegistry, StopAllAsksEveryOpenConnectionAndAdmitsNoMore) {
  ConnectionRegistry registry(10, 10);
  const auto first = std::make_shared<FakeConnection>();
  const auto second = std::make_shared<FakeConnection>();
  const auto closed = std::make_shared<FakeConnection>();
  for (const auto& connection : {first, second, closed})
    ASSERT_EQ(registry.Admit(connection, IpPeer("2001:db8::1"), false), Admission::Admitted);
  // closed was admitted and then removed before StopAll, so it must get no stop request. The three
  // share one /64, but the per-client cap of 10 admits all of them.
  registry.Remove(closed.get());
  registry.StopAll();
  EXPECT_TRUE(registry.Stopping());
  EXPECT_EQ(first->stopRequests, 1);
  EXPECT_EQ(second->stopRequests, 1);
  EXPECT_EQ(closed->stopRequests, 0);
  EXPECT_EQ(registry.Admit(std::make_shared<FakeConnection>(), IpPeer("192.0.2.9"), false),
            Admission::Stopping);
}

}  // namespace
