// The command line of `wxhost check URL`.
#pragma once

#include <filesystem>
#include <optional>

#include "host/check/CheckUrl.h"
#include "host/message/MessageVerification.h"

namespace host {

struct CheckOptions {
  CheckUrl url;
  // Where the token comes from: a file that holds only the token, or the settings file beside the
  // module (none given: the module beside wxhost, as the server loads it).
  std::optional<std::filesystem::path> tokenFile;
  std::optional<std::filesystem::path> module;
  // Trusted in addition to the system's certificate authorities.
  std::optional<std::filesystem::path> caFile;
  // Ports other than 80 and 443 are checked too (with a warning): the platform calls no others.
  bool anyPort = false;
  // --message: a signed text message is posted instead of the address check, with the settings
  // of `settings` (none: app.cfg beside the module), in `mode` (none: safe with a key, else
  // plain).
  bool message = false;
  std::optional<std::filesystem::path> settings;
  std::optional<message::MessageMode> mode;
};

}  // namespace host
