#include "platform/Hosting.h"

#include <mutex>
#include <optional>
#include <span>

#include "platform/Dispatcher.h"
#include "platform/Log.h"
#include "wxpacket/ModuleAbi.h"
#include "wxpacket/Packet.h"
#include "platform/PerThread.h"
#include "platform/Server.h"
#include "rtlbase/TextConversion.h"

namespace platform::hosting {
namespace {

// A thread's workspace keeps the memory of requests and replies up to about this size for the
// next request; a larger one's is given back when it is served.
inline constexpr std::size_t kKeptWorkspaceBytes = 64 * 1024;

// The load step runs before file-scope objects of other files are constructed, so module-wide
// state is made on first use.
struct LoadState {
  std::mutex mutex;
  std::string failure;
};
LoadState& Load() {
  static LoadState state;
  return state;
}

// Runs one entry point's work; any exception is logged and becomes -1, its message handed to
// `report` so that IWHttpExecute can put it in the buffer. The message is made valid UTF-8 (U+FFFD
// for bytes that are not), as the packet format promises the host.
template <class Work, class Report>
int Guarded(Work&& work, Report&& report) noexcept {
  std::string message;
  try {
    try {
      work();
      return 0;
    } catch (const std::exception& e) {
      message = rtl::Utf8Encode(rtl::Utf8DecodeReplacing(e.what()));
    } catch (...) {
      message = "unknown error";
    }
  } catch (...) {
    message = "out of memory while reporting an error";
  }
  LogError(wxlog::CutText(message, kLoggedErrorMessageBytes));
  report(message);
  return -1;
}

// Gives back the memory of a large request or reply when it has been served (or has failed), so
// that a thread does not hold it for the small requests that follow.
struct WorkspaceTrim {
  TRequestWorkspace& workspace;
  ~WorkspaceTrim() {
    // The request's views show the buffer, which the reply or an error message has overwritten.
    workspace.request.Forget();
    try {
      if (workspace.reply.Body().capacity() + wxpacket::EncodedSize(workspace.reply.Packet()) +
              workspace.request.KeptBytes() <=
          kKeptWorkspaceBytes)
        return;
    } catch (...) {
    }
    try {
      workspace = TRequestWorkspace();
    } catch (...) {
      // Out of memory: the workspace keeps what it holds until a later request.
    }
  }
};

}  // namespace

void SetLoadFailure(std::string message) noexcept {
  try {
    std::lock_guard lock(Load().mutex);
    if (Load().failure.empty()) Load().failure = std::move(message);
  } catch (...) {
  }
}

int AppInit() noexcept {
  return Guarded(
      [] {
        {
          std::lock_guard lock(Load().mutex);
          if (!Load().failure.empty())
            throw rtl::Exception("the module failed to load: " + Load().failure);
        }
        TServer::Start();
      },
      [](const std::string&) {});
}

int HttpExecute(void* buffer, std::uint32_t size) noexcept {
  if (!buffer) {
    LogError("IWHttpExecute: no buffer");
    return -1;
  }
  const std::span<std::uint8_t> bytes(static_cast<std::uint8_t*>(buffer), size);
  return Guarded(
      [&] {
        TServer* server = TServer::Instance();
        if (!server) throw rtl::Exception("the application is not initialized");
        std::optional<TRequestWorkspace> ownWorkspace;
        TRequestWorkspace* workspace = perthread::Workspace();
        if (!workspace) workspace = &ownWorkspace.emplace();
        const WorkspaceTrim trim{*workspace};
        workspace->request.Decode(bytes);
        Dispatch(*server, *workspace, TIWApplication::Clock::now());
        wxpacket::Encode(workspace->reply.Packet(), bytes);
      },
      [&](const std::string& message) { wxpacket::WriteErrorMessage(bytes, message); });
}

void Ping(std::uint8_t* out) noexcept {
  if (out) *out = wxpacket::kPingAnswer;
}

void Shutdown() noexcept {
  try {
    TServer::Stop();
  } catch (...) {
    LogError("error while the platform shut down");
  }
  perthread::ReleaseAll();
  try {
    FlushLog();
  } catch (...) {
  }
}

}  // namespace platform::hosting
