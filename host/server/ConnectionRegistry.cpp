/*
 * Tracks open connections under one mutex: Admit checks the stop flag, then the total cap, then
 * the per-client cap before recording a connection; Remove undoes both counts; StopAll ends
 * admission and asks each live connection to stop.
 */
#include "host/server/ConnectionRegistry.h"

#include <vector>

#include "host/net/ClientKey.h"

namespace host {

ConnectionRegistry::Admission ConnectionRegistry::Admit(
    const std::shared_ptr<Connection>& connection, const Peer& peer, bool exempt) {
  // Computed before the lock is taken; an exempt peer gets an empty key, which Remove reads as no
  // per-client count to undo.
  std::string client = exempt ? std::string() : ClientKey(peer);
  const std::lock_guard lock(mutex_);
  if (stopping_) return Admission::Stopping;
  if (connections_.size() >= maxConnections_) return Admission::Full;
  if (exempt) {
    connections_.emplace(connection.get(), Entry{connection, {}});
    return Admission::Admitted;
  }
  std::size_t& count = perClient_[client];
  if (count >= maxPerClient_) return Admission::ClientFull;
  ++count;
  connections_.emplace(connection.get(), Entry{connection, std::move(client)});
  return Admission::Admitted;
}

void ConnectionRegistry::Remove(const Connection* connection) {
  const std::lock_guard lock(mutex_);
  const auto entry = connections_.find(connection);
  if (entry == connections_.end()) return;
  if (!entry->second.client.empty()) {
    const auto count = perClient_.find(entry->second.client);
    // A count that reaches zero is erased, so perClient_ holds only clients that still have open
    // connections.
    if (count != perClient_.end() && --count->second == 0) perClient_.erase(count);
  }
  connections_.erase(entry);
}

void ConnectionRegistry::StopAll() {
  std::vector<std::shared_ptr<Connection>> open;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    stoppingFlag_.store(true, std::memory_order_relaxed);
    // A connection already being destroyed fails lock and is skipped.
    for (const auto& [key, entry] : connections_)
      if (auto connection = entry.connection.lock()) open.push_back(std::move(connection));
  }
  // Outside the lock: a connection released here may remove itself from the registry.
  for (const auto& connection : open) connection->RequestStop();
}

std::size_t ConnectionRegistry::Count() const {
  const std::lock_guard lock(mutex_);
  return connections_.size();
}

}  // namespace host
