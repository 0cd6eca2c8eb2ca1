// The requests to stop that reach the server from outside: SIGINT and SIGTERM on POSIX systems;
// Ctrl+C, Ctrl+Break, the console window closing, the user logging off and the system shutting
// down on Windows, or there the service manager's stop and shutdown controls for a service. Each
// one calls the handler on the loop given, in the order they came.
#pragma once

#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>

namespace host {

class StopSignals {
 public:
  // Who asks the server to stop. A Windows service is asked by the service manager alone
  // (RequestStop): it has no console, and the console events it still receives, such as a user
  // logging off, are not meant for it. On POSIX systems the signals are taken either way.
  enum class Source { Console, ServiceManager };

  // Taken over at once, so that a request to stop never finds the system's default action (which
  // ends the process without a drain).
  StopSignals(boost::asio::io_context& loop, Source source, std::function<void()> onStop);
  // After this, the system's default action again.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The server has drained: a Windows console that is closing may end the process now.
  void Stopped();

#ifdef _WIN32
  // Asks the running server to stop, as a console event does; for the service manager's controls,
  // which arrive on a thread of their own. False when no server is running.
  static bool RequestStop();
#endif

  // What the system's handler reaches (a console's thread may hold it past the server's end).
  struct Watch;

 private:
  std::shared_ptr<Watch> watch_;
};

}  // namespace host
