/*
 * Runs `wxhost sign`: the module signs a fresh verification request with its own token and must
 * answer that request before the signed URL is printed. The steps run in a fixed order: load, sign
 * as the module verifies, build the URL with signature, timestamp, nonce and echostr, initialize,
 * execute, check the echo, then sign as the platform signs to warn of a different byte order.
 * Every failure, thrown or returned, writes a reason to stderr and gives exit code 1, and no URL
 * is printed.
 */
#include "host/check/SignCommand.h"

#include <iostream>
#include <stdexcept>

#include "host/base/Limits.h"
#include "host/bridge/ModuleLoader.h"
#include "host/bridge/RequestConversion.h"
#include "host/bridge/WebModule.h"
#include "host/check/PrintableExcerpt.h"
#include "host/check/VerificationRequest.h"

namespace host {
namespace {

// The signed request as the server would pass it to the module: the URL's path and query.
wxpacket::RequestPacket SignedRequestPacket(const std::string& url) {
  // The fragment is dropped because a client never sends it; with no '#', find gives npos and the
  // whole URL is kept.
  const std::string withoutFragment = url.substr(0, url.find('#'));
  const SplitTarget target = SplitRequestTarget(withoutFragment);
  ParsedRequest request;
  request.message.method(http::verb::get);
  // An empty path becomes "/", as a request target must start with one; the query carries the
  // signed parameters.
  request.message.target(std::string(target.path.empty() ? "/" : target.path) + "?" +
                         std::string(target.query));
  request.message.version(11);
  request.message.set(http::field::host, "localhost");
  request.headers.push_back({"Host", "localhost"});
  return ToRequestPacket(request, "127.0.0.1");
}

}  // namespace

int RunSignCommand(const SignOptions& options) {
  const std::filesystem::path path = ModulePathOrDefault(options.module);
  try {
    const std::unique_ptr<WebModule> module = WebModule::Load(path);
    const VerificationValues query = FreshVerificationValues();
    // The signature the module itself accepts for this timestamp and nonce, the one the printed
    // URL carries.
    const WebModule::Signing signing =
        module->SignVerification(wxpacket::kSignAsTheModuleVerifies, query.timestamp, query.nonce);
    if (signing.outcome == WebModule::Signing::Outcome::Unsupported) {
      std::cerr << "wxhost sign: " << path.string()
                << " cannot sign: it does not offer the signing entry point ("
                << wxpacket::kSignVerificationSymbol << ", version " << wxpacket::kSignVersion
                << ")\n";
      return 1;
    }
    if (signing.outcome == WebModule::Signing::Outcome::NoToken) {
      // The module's own log line above says where it looks for the token.
      std::cerr << "wxhost sign: " << path.string()
                << " has no verification token configured, so it answers no signed request\n";
      return 1;
    }
    // The URL is signed all the same: the server takes any token, only the console does not.
    if (const auto fault = module->TokenFault(); fault && *fault != wxpacket::TokenFault::None)
      std::cerr << "wxhost sign: warning: the token in the app.cfg beside " << path.string()
                << " is not one the platform's console takes: "
                << wxpacket::DescribeTokenFault(*fault) << "\n";
    const std::string url = WithQueryParameters(options.url, {{"signature", signing.signature},
                                                              {"timestamp", query.timestamp},
                                                              {"nonce", query.nonce},
                                                              {"echostr", query.echostr}});

    // The URL is printed only when the module itself answers it with the echostr, as it will
    // when the platform calls it.
    module->Initialize();
    wxpacket::ReplyPacket reply;
    module->Execute(SignedRequestPacket(url), kReplyCapacityBytes, reply);
    // Both status 200 and a body equal to the echostr are required; any other answer fails, with
    // an escaped excerpt of the body.
    if (reply.status != 200 || reply.body != query.echostr) {
      std::cerr << "wxhost sign: the module does not accept the signed request for this URL; it "
                   "answered status "
                << reply.status << ": \"" << PrintableExcerpt(reply.body) << "\"\n";
      return 1;
    }
    // A second signature in the platform's byte order; when it differs the URL is still printed,
    // since the module accepted it, but with a warning.
    const WebModule::Signing platform =
        module->SignVerification(wxpacket::kSignAsThePlatformSigns, query.timestamp, query.nonce);
    if (platform.outcome == WebModule::Signing::Outcome::Signed &&
        platform.signature != signing.signature)
      std::cerr << "wxhost sign: warning: the module orders this token differently from the "
                   "messaging platform, so the platform's own check will fail; a token of ASCII "
                   "letters and digits avoids that\n";
    std::cout << url << "\n";
    return 0;
  } catch (const std::exception& error) {
    // Errors from loading, signing or executing end here, before any URL is printed.
    std::cerr << "wxhost sign: " << error.what() << "\n";
    return 1;
  }
}

}  // namespace host
