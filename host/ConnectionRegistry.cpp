/*
 * Keeps admitted connections keyed by address, holding only weak references so the registry never
 * keeps one alive. Admit refuses after StopAll or at the cap; StopAll collects the live ones under
 * the mutex and asks each to stop.
 */
#include "host/ConnectionRegistry.h"

#include <vector>

namespace host {

ConnectionRegistry::Admission ConnectionRegistry::Admit(const std::shared_ptr<Connection>& connection) {
  const std::lock_guard lock(mutex_);
  if (stopping_) return Admission::Stopping;
  if (connections_.size() >= maxConnections_) return Admission::Full;
  connections_.emplace(connection.get(), connection);
  return Admission::Admitted;
}

void ConnectionRegistry::Remove(const Connection* connection) {
  const std::lock_guard lock(mutex_);
  connections_.erase(connection);
}

void ConnectionRegistry::StopAll() {
  std::vector<std::shared_ptr<Connection>> open;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    stoppingFlag_.store(true, std::memory_order_relaxed);
    // A connection already destroyed but not yet removed fails to lock and is skipped.
    for (const auto& [key, weak] : connections_)
      if (auto connection = weak.lock()) open.push_back(std::move(connection));
  }
  // Outside the lock: a connection released here may remove itself from the registry.
  for (const auto& connection : open) connection->RequestStop();
}

std::size_t ConnectionRegistry::Count() const {
  const std::lock_guard lock(mutex_);
  return connections_.size();
}

}  // namespace host
