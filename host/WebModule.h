// The web-application module as the host uses it: loaded, checked with Ping, initialized, then
// asked to serve request packets until it is unloaded.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>

#include "host/ModuleAbi.h"
#include "host/ModuleErrors.h"
#include "host/ModuleLoader.h"
#include "platform/Packet.h"

namespace host {

class WebModule {
 public:
  // Loads the library and checks its entry points and Ping; throws ModuleLoadError or
  // ModuleStartError. IWAppInit is not called yet.
  static std::unique_ptr<WebModule> Load(const std::filesystem::path& path);

  // Calls IWAppInit once; throws ModuleStartError when it answers -1.
  void Initialize();

  // Serves one request through IWHttpExecute in this thread's exchange buffer, which holds at
  // least `replyCapacity` bytes. Throws ModuleRequestError for a -1 answer and
  // platform::packet::PacketError for a malformed reply.
  platform::packet::ReplyPacket Execute(const platform::packet::RequestPacket& request,
                                        std::size_t replyCapacity) const;

 private:
  WebModule() = default;

  std::unique_ptr<LoadedLibrary> library_;
  wxabi::AppInitFn appInit_ = nullptr;
  wxabi::HttpExecuteFn httpExecute_ = nullptr;
  wxabi::PingFn ping_ = nullptr;
};

}  // namespace host
