// Where `wxhost check` takes the token from. Behind this one function so that the source can
// change (for instance to asking the module itself) without touching the check.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "rtl/SysUtils.h"

namespace host {

// No token could be had; the message names the file and what is missing, never a token.
class TokenUnavailable : public rtl::Exception {
 public:
  using Exception::Exception;
};

struct TokenOrigin {
  // A file that holds only the token (surrounding whitespace and a final newline ignored) ...
  std::optional<std::filesystem::path> tokenFile;
  // ... else the module's settings file, section [WX], key Token.
  std::filesystem::path settingsFile;
};

struct CheckToken {
  std::string token;
  std::string source;  // for the report: where it was read, e.g. "/etc/wxhost/app.cfg, [WX] Token"
};

// Throws TokenUnavailable.
CheckToken LoadCheckToken(const TokenOrigin& origin);

}  // namespace host
