// The command line of `wxhost sign URL`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace host {

struct SignOptions {
  std::string url;
  std::optional<std::filesystem::path> module;
};

}  // namespace host
