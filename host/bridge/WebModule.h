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
  // wxpacket::PacketError for a malformed reply. The reply is decoded into `reply`,
  // whose memory is reused.
  void Execute(const wxpacket::RequestView& request, std::size_t replyCapacity,
               wxpacket::ReplyPacket& reply) const;
  // The same for a request packet of its own.
  void Execute(const wxpacket::RequestPacket& request, std::size_t replyCapacity,
               wxpacket::ReplyPacket& reply) const;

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
  std::optional<wxpacket::TokenFault> TokenFault() const;

 private:
  WebModule() = default;

  std::unique_ptr<LoadedLibrary> library_;
  wxpacket::AppInitFn appInit_ = nullptr;
  wxpacket::HttpExecuteFn httpExecute_ = nullptr;
  wxpacket::PingFn ping_ = nullptr;
  wxpacket::SignVerificationFn signVerification_ = nullptr;  // optional
  wxpacket::TokenFaultFn tokenFault_ = nullptr;              // optional
};

}  // namespace host
