// The status endpoint: the server's figures (see Metrics.h) at /metrics, in the Prometheus text
// format, on a loopback port or a Unix-domain socket of its own. It runs on a thread of its own
// with limits of its own, so that neither a busy server nor anything on the public port keeps a
// scrape from being answered, and nothing of it is ever reachable through the public port.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

#include "host/net/StreamListener.h"
#include "host/status/StatusAddress.h"
#include "host/status/StatusSlots.h"

namespace host {

class StatusServer {
 public:
  // The text served at /metrics, made afresh for each request, on the endpoint's thread.
  using Render = std::function<std::string()>;

  // Binds and listens at once; throws boost::system::system_error when the address cannot be
  // used, and SocketFileError for a Unix-domain socket's file.
  StatusServer(const StatusAddress& address, Render render);
  // Stops serving, ends the open connections and waits for the thread.
  ~StatusServer();
  StatusServer(const StatusServer&) = delete;
  StatusServer& operator=(const StatusServer&) = delete;

  StreamEndpoint LocalEndpoint() const;
  // Starts the thread that serves.
  void Start();

 private:
  class Exchange;

  void OnAccept(StreamSocket socket);

  // Declared before the io_context: connections still queued there when it goes count themselves
  // out and may need the text. Touched only by the endpoint's thread.
  Render render_;
  StatusSlots slots_;
  std::unordered_map<StatusSlots::Id, std::weak_ptr<Exchange>> exchanges_;  // those in slots_
  StatusSlots::Id nextId_ = 0;
  boost::asio::io_context io_{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::shared_ptr<StreamListener> listener_;
  std::thread thread_;
};

}  // namespace host
