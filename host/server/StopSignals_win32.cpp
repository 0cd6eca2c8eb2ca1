#include "host/server/StopSignals.h"

#include <windows.h>

#include <boost/asio/post.hpp>
#include <condition_variable>
#include <mutex>

#include "host/base/Limits.h"

namespace host {

struct StopSignals::Watch {
  boost::asio::io_context& loop;
  std::function<void()> handler;
  bool console;  // the console's events are taken
  std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;
};

namespace {

// The watch of the running server; the console's thread keeps its own share while it waits.
std::shared_ptr<StopSignals::Watch> current;
std::mutex currentMutex;

// The system calls this on a thread of its own. Ctrl+C and Ctrl+Break are handed to the loop and
// answered at once; for a closing window, a logoff or a shutdown the system ends the process as
// soon as this returns, so it waits (a bounded time) until the server has drained.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  std::shared_ptr<StopSignals::Watch> watch;
  {
    // Posted under the lock: once the server has let go of its watch, its loop may be gone.
    const std::lock_guard lock(currentMutex);
    watch = current;
    if (!watch || !watch->console) return FALSE;
    boost::asio::post(watch->loop, watch->handler);
  }
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  std::unique_lock lock(watch->mutex);
  watch->changed.wait_for(lock, kConsoleCloseWait, [&] { return watch->stopped; });
  return TRUE;
}

}  // namespace

StopSignals::StopSignals(boost::asio::io_context& loop, Source source,
                         std::function<void()> onStop) {
  auto watch = std::make_shared<Watch>(loop, std::move(onStop), source == Source::Console);
  {
    const std::lock_guard lock(currentMutex);
    current = watch;
  }
  watch_ = std::move(watch);
  if (watch_->console) SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

StopSignals::~StopSignals() {
  Stopped();
  if (watch_->console) SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  const std::lock_guard lock(currentMutex);
  current.reset();
}

bool StopSignals::RequestStop() {
  const std::lock_guard lock(currentMutex);
  if (!current) return false;
  boost::asio::post(current->loop, current->handler);
  return true;
}

void StopSignals::Stopped() {
  {
    const std::lock_guard lock(watch_->mutex);
    watch_->stopped = true;
  }
  watch_->changed.notify_all();
}

}  // namespace host
