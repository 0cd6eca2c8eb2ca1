/*
 * Runs the loop on the calling thread until run() returns normally. An exception out of a handler
 * is logged and run() is entered again.
 */
#include "host/net/RunLoop.h"

#include <exception>
#include <string>

#include "host/base/DiagnosticLog.h"

namespace host {

void RunLoop(boost::asio::io_context& loop, std::string_view owner) {
  for (;;) {
    try {
      loop.run();
      return;
    } catch (const std::exception& error) {
      LogDiagnostic("unexpected failure in " + std::string(owner) + ": " + error.what());
    } catch (...) {
      LogDiagnostic("unexpected failure in " + std::string(owner));
    }
  }
}

}  // namespace host
