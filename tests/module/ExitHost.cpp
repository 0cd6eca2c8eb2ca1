// A host that loads the module, starts the application when asked (and serves the start page,
// which leaves a session open), and then ends in one of the ways a host may end:
//
//   module_exit_host MODULE [--init] unload|exit|exit-from-thread|unload-at-exit
//
//   unload            unloads the module, then returns from main
//   exit              returns from main without unloading
//   exit-from-thread  calls exit() on another thread while the main thread waits for it
//   unload-at-exit    a static object of the host unloads the module when the exit handlers
//                     destroy it, after the module's own function-local statics
//
// Exits with 0 when its own steps succeed; what goes wrong in the module at the end shows as
// another exit code, a signal or a message on standard error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "LibraryAccess.h"
#include "wxpacket/Packet.h"
#include "tests/support/PacketCodec.h"

namespace {

// Constructed before main, and so before the module is loaded: the exit handlers destroy it
// after everything that the module constructs.
struct UnloadAtExit {
  void* handle = nullptr;
  ~UnloadAtExit() {
    if (handle) wxtest::CloseLibrary(handle);
  }
} unloadAtExit;

int Fail(const std::string& message) {
  std::fprintf(stderr, "module_exit_host: %s\n", message.c_str());
  return 2;
}

template <class Fn>
Fn Export(void* handle, const char* name) {
  return reinterpret_cast<Fn>(wxtest::FindExport(handle, name));
}

// Starts the application and serves the start page; its session stays open.
bool StartAndServe(void* handle) {
  const auto appInit = Export<int (*)()>(handle, "IWAppInit");
  const auto execute = Export<int (*)(void*, std::uint32_t)>(handle, "IWHttpExecute");
  if (!appInit || !execute || appInit() != 0) return false;
  wxpacket::RequestPacket request;
  request.method = "GET";
  request.path = "/";
  request.protocol = "HTTP/1.1";
  request.remoteAddress = "127.0.0.1";
  request.headers.push_back({"User-Agent", "Mozilla/5.0 Chrome/120.0 Safari/537.36"});
  std::vector<std::uint8_t> buffer = wxpacket::Encode(request);
  buffer.resize(64 * 1024);
  if (execute(buffer.data(), static_cast<std::uint32_t>(buffer.size())) != 0) return false;
  const wxpacket::ReplyPacket reply = wxpacket::DecodeReply(buffer);
  return reply.status == 200 && reply.cookies.size() == 1 && !reply.cookies[0].value.empty();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && args[1] != "--init"))
    return Fail(
        "usage: module_exit_host MODULE [--init] unload|exit|exit-from-thread|unload-at-exit");
  const std::string& end = args.back();
  void* handle = nullptr;
  try {
    handle = wxtest::OpenLibrary(args[0]);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  if (args.size() == 3 && !StartAndServe(handle))
    return Fail("the application did not start and serve");

  if (end == "unload") {
    wxtest::CloseLibrary(handle);
  } else if (end == "exit-from-thread") {
    std::thread([] { std::exit(0); }).join();
    return Fail("exit() returned");
  } else if (end == "unload-at-exit") {
    unloadAtExit.handle = handle;
  } else if (end != "exit") {
    return Fail("unknown way to end: " + end);
  }
  return 0;
}
