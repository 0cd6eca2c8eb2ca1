// app.cfg beside the module, made ready for a service (`wxhost service prepare`, and the first step
// of `service install`): made when it is missing, with a new random token in the layout of
// app.cfg.example, and readable by no one but Administrators, SYSTEM and the accounts of the
// service and of the other wxhost services registered for the same module folder
// (SettingsSecurity.h). An existing file keeps its content; its security is set only when it
// allows more than that (or keeps one of those services out). The token is never shown. Windows
// only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace host {

struct SettingsPreparation {
  enum class Outcome { Created, Secured, Kept };
  Outcome outcome = Outcome::Kept;
  std::filesystem::path path;
  // The services whose accounts may read it, the one prepared for first.
  std::vector<std::string> readers;
  // Secured: what the file's security allowed before.
  std::vector<std::string> problems;
  // Kept or Secured: the file has no token, so the service will not start.
  bool missingToken = false;
};

// Throws Error.
SettingsPreparation PrepareSettings(const std::filesystem::path& moduleFolder,
                                    const std::string& serviceName);

}  // namespace host
