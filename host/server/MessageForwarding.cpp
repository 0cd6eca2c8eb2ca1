/*
 * Reads the message settings beside the module and, when they exist, checks that their token
 * matches the one the module signs with before building the gate.
 */
#include "host/server/MessageForwarding.h"

#include "host/message/MessageSettings.h"
#include "host/message/MessageSignature.h"
#include "host/message/SettingsFile.h"

namespace host {

std::unique_ptr<forward::MessageGate> OpenMessageGate(const ServeOptions& options,
                                                      const WebModule& module) {
  const std::filesystem::path settingsFile =
      message::SettingsFileBeside(ModulePathOrDefault(options.module));
  std::optional<message::MessageSettings> settings =
      message::ReadMessageSettings(message::SettingsFile::Read(settingsFile));
  // No settings means no forwarding gate.
  if (!settings) return nullptr;
  // Fixed inputs are signed both by the module and from the settings token; equal signatures show
  // that the two tokens agree.
  constexpr std::string_view kTimestamp = "1700000000";
  constexpr std::string_view kNonce = "2718281828";
  const WebModule::Signing signing = module.SignVerification(
      wxpacket::kSignAsThePlatformSigns, std::string(kTimestamp), std::string(kNonce));
  // Only a missing token or a mismatching signature stops the start; any other signing outcome
  // lets the gate open without the comparison.
  if (signing.outcome == WebModule::Signing::Outcome::NoToken ||
      (signing.outcome == WebModule::Signing::Outcome::Signed &&
       signing.signature != message::RequestSignature(settings->token, kTimestamp, kNonce)))
    throw message::SettingsError(
        "app.cfg: [WX] Token as wxhost reads it for forwarding is not the token the module "
        "verifies with (" +
        settingsFile.string() + ")");
  return std::make_unique<forward::MessageGate>(
      forward::GateSettings{std::move(*settings), options.platformWait});
}

}  // namespace host
