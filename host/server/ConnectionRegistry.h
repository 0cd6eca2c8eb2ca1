// The open connections: counted against the connection cap and the cap per client (an IPv4
// address, an IPv6 /64: host/ClientKey.h), and told to stop when the server shuts down.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "host/net/Peer.h"

namespace host {

class Connection {
 public:
  virtual ~Connection() = default;
  // Finish the request in flight, if any, then close; safe from any thread.
  virtual void RequestStop() = 0;
};

class ConnectionRegistry {
 public:
  ConnectionRegistry(std::size_t maxConnections, std::size_t maxPerClient)
      : maxConnections_(maxConnections), maxPerClient_(maxPerClient) {}

  enum class Admission { Admitted, Full, ClientFull, Stopping };
  // Connections of an `exempt` peer (a trusted proxy, which carries many clients) count only
  // against the total.
  Admission Admit(const std::shared_ptr<Connection>& connection, const Peer& peer, bool exempt);
  // Called by a connection as it goes away, admitted or not.
  void Remove(const Connection* connection);
  // No more admissions; every open connection is asked to stop.
  void StopAll();
  std::size_t Count() const;
  // True from StopAll on; readable from any thread without the lock.
  bool Stopping() const { return stoppingFlag_.load(std::memory_order_relaxed); }

 private:
  struct Entry {
    std::weak_ptr<Connection> connection;
    std::string client;  // its ClientKey; empty for an exempt peer
  };

  const std::size_t maxConnections_;
  const std::size_t maxPerClient_;
  mutable std::mutex mutex_;
  bool stopping_ = false;
  std::atomic<bool> stoppingFlag_{false};
  std::unordered_map<const Connection*, Entry> connections_;
  std::unordered_map<std::string, std::size_t> perClient_;
};

}  // namespace host
