// The web-application module as the host uses it: loaded, checked with Ping, initialized, then
// asked to serve request packets until it is unloaded.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "host/bridge/ModuleErrors.h"
#include "host/bridge/ModuleLoader.h"
#include "wxpacket/ModuleAbi.h"
#include "wxpacket/Packet.h"
#include "wxpacket/PlatformToken.h"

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
  // platform::packet::PacketError for a malformed reply. The reply is decoded into `reply`,
  // whose memory is reused.
  void Execute(const platform::packet::RequestPacket& request, std::size_t replyCapacity,
               platform::packet::ReplyPacket& reply) const;

  // A verification request's signature made by the module with its own token
  // (WXSignVerification, wxpacket/ModuleAbi.h), in the order `order`.
  struct Signing {
    enum class Outcome { Signed, NoToken, Unsupported };
    Outcome outcome = Outcome::Unsupported;
    std::string signature;  // 40 lowercase hexadecimal digits when Signed
  };
  // Unsupported when the module does not export the optional entry point or refuses the call.
  Signing SignVerification(std::uint32_t order, const std::string& timestamp,
                           const std::string& nonce) const;

  // What the platform's console finds wrong with the module's token (WXTokenFault,
  // wxpacket/ModuleAbi.h); none when the module does not export that optional entry point or
  // refuses the call.
  std::optional<wxabi::TokenFault> TokenFault() const;

 private:
  WebModule() = default;

  std::unique_ptr<LoadedLibrary> library_;
  wxabi::AppInitFn appInit_ = nullptr;
  wxabi::HttpExecuteFn httpExecute_ = nullptr;
  wxabi::PingFn ping_ = nullptr;
  wxabi::SignVerificationFn signVerification_ = nullptr;  // optional
  wxabi::TokenFaultFn tokenFault_ = nullptr;              // optional
};

}  // namespace host
