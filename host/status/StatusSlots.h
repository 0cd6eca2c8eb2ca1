// The few connections of the status endpoint and which one gives way to a new one, apart from
// sockets so that every order of events can be tried.
//
// A connection that has not yet sent its whole request can be held open by a client that never
// sends one, until its deadline. A bound alone would let a local process hold every connection
// and reconnect as each times out, so that no scrape is ever answered. So a new connection is
// never turned away while one of them still waits for its request: one of those gives way, the
// nearest to the newcomer (of its own process, else of its own user, else anyone's), oldest
// first. A process that holds every connection and reconnects as each is closed then only ever
// pushes out its own, never a scraper of another process that has connected and is about to send
// its request. Connections whose request has arrived are answered and close on their own within
// the endpoint's deadline; only when all of them are being answered is a new one turned away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace host {

class StatusSlots {
 public:
  // Chosen by the caller, one per connection.
  using Id = std::uint64_t;
  // Who opened a connection, as far as the system says (the peer of a Unix-domain socket);
  // unknown for a TCP peer.
  struct Origin {
    std::optional<std::int64_t> process;
    std::optional<std::int64_t> user;
  };

  explicit StatusSlots(std::size_t capacity) : capacity_(capacity) {}

  struct Admission {
    bool admitted = false;
    std::optional<Id> givesWay;  // admitted in place of this one, which is to be closed now
  };
  // A new connection.
  Admission Admit(Id id, const Origin& origin);
  // Its whole request has arrived: it is answered, and gives way to no one.
  void RequestRead(Id id);
  // It has closed. One that gave way, or was never admitted, is ignored.
  void Release(Id id);

  std::size_t Open() const { return slots_.size(); }

 private:
  struct Slot {
    Id id;
    Origin origin;
    bool requestRead;
  };

  const std::size_t capacity_;
  std::vector<Slot> slots_;  // in the order they were admitted
};

}  // namespace host
