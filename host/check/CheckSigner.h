// Who signs `wxhost check`'s request as the messaging platform does: by default the module, with
// the token of its own app.cfg and its own SHA-1; with --token-file this host, with the token of
// that file and the system's SHA-1 (PlatformSignature.h). Behind one function, so that the check
// does not depend on which.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "host/base/Error.h"
#include "wxpacket/PlatformToken.h"

namespace host {

// No signature can be made; the message names the file or the module and what is missing, never
// a token.
class TokenUnavailable : public Error {
 public:
  using Error::Error;
};

// Signs a verification request the platform's way, for the report's token line.
struct CheckSigner {
  // Where the token is, e.g. "/etc/wxhost/token" or "the module /opt/wxhost/wxmodule.so".
  std::string source;
  // The token itself, when it was read here (a token file). A module's token never leaves the
  // module.
  std::optional<std::string> token;
  std::function<std::string(const std::string& timestamp, const std::string& nonce)> sign;
  // What the platform's console finds wrong with the token: judged here for a token file, by the
  // module for its own; none when a module cannot say.
  std::optional<wxpacket::TokenFault> tokenFault;
};

struct TokenOrigin {
  // A file that holds only the token (surrounding whitespace and a final newline ignored), of
  // at most kCheckMaxTokenFileBytes, signed here with PlatformSignature ...
  std::optional<std::filesystem::path> tokenFile;
  // ... else the module, which reads its own settings file and signs in the platform's byte
  // order with its own token; throws TokenUnavailable.
  std::function<CheckSigner()> module;
};

// Throws TokenUnavailable.
CheckSigner LoadCheckSigner(const TokenOrigin& origin);

}  // namespace host
