// The command line of `wxhost check URL`.
#pragma once

#include <filesystem>
#include <optional>

#include "host/check/CheckUrl.h"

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
};

}  // namespace host
