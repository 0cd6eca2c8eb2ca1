// The few connections of the status endpoint and which one gives way to a new one, apart from
// sockets so that every order of events can be tried.
//
// A connection that has not yet sent its whole request can be held open by a client that never
// sends one, until its deadline. A bound alone would let a local process hold every connection
// and reconnect as each times out, so that no scrape is ever answered. So a new connection is
// never turned away while one of them still waits for its request: the one that has waited
// longest gives way. A scraper sends its request at once and is answered at once; to keep it from
// its answer, a process would have to open more connections than the bound in the moment between
// its connect and its request. Connections whose request has arrived are answered and close on
// their own within the endpoint's deadline; only when all of them are being answered is a new one
// turned away.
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

  explicit StatusSlots(std::size_t capacity) : capacity_(capacity) {}

  struct Admission {
    bool admitted = false;
    std::optional<Id> givesWay;  // admitted in place of this one, which is to be closed now
  };
  // A new connection.
  Admission Admit(Id id);
  // Its whole request has arrived: it is answered, and gives way to no one.
  void RequestRead(Id id);
  // It has closed. One that gave way, or was never admitted, is ignored.
  void Release(Id id);

  std::size_t Open() const { return slots_.size(); }

 private:
  struct Slot {
    Id id;
    bool requestRead;
  };

  const std::size_t capacity_;
  std::vector<Slot> slots_;  // in the order they were admitted
};

}  // namespace host
