// The open connections: counted against the connection cap, and told to stop when the server
// shuts down.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace host {

class Connection {
 public:
  virtual ~Connection() = default;
  // Finish the request in flight, if any, then close; safe from any thread.
  virtual void RequestStop() = 0;
};

class ConnectionRegistry {
 public:
  explicit ConnectionRegistry(std::size_t maxConnections) : maxConnections_(maxConnections) {}

  enum class Admission { Admitted, Full, Stopping };
  Admission Admit(const std::shared_ptr<Connection>& connection);
  // Called by a connection as it goes away, admitted or not.
  void Remove(const Connection* connection);
  // No more admissions; every open connection is asked to stop.
  void StopAll();
  std::size_t Count() const;
  // True from StopAll on; readable from any thread without the lock.
  bool Stopping() const { return stoppingFlag_.load(std::memory_order_relaxed); }

 private:
  const std::size_t maxConnections_;
  mutable std::mutex mutex_;
  bool stopping_ = false;
  std::atomic<bool> stoppingFlag_{false};
  std::unordered_map<const Connection*, std::weak_ptr<Connection>> connections_;
};

}  // namespace host
