// Who may reach app.cfg, which holds the token: SYSTEM and Administrators with full control, the
// accounts of the services that serve the module beside it (NT SERVICE\NAME, one for each) to
// read it, and nobody else. The list is protected, so that nothing the folder grants is inherited,
// and the file is owned by Administrators, as an owner may always change the list. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace host {

class SettingsSecurity {
 public:
  // `serviceNames`: the services that read the file. Throws Error when a SID or the list cannot
  // be made.
  explicit SettingsSecurity(const std::vector<std::string>& serviceNames);
  SettingsSecurity(const SettingsSecurity&) = delete;
  SettingsSecurity& operator=(const SettingsSecurity&) = delete;

  // For a file being made: its owner and its access list from the start.
  SECURITY_DESCRIPTOR* Descriptor() { return &descriptor_; }
  const ACL* AccessList() const { return reinterpret_cast<const ACL*>(accessList_.data()); }

  // What a file's security (owner and access list) allows beyond this, each said in words; none
  // when it allows nothing more and every one of the services can read the file.
  std::vector<std::string> ProblemsOf(PSECURITY_DESCRIPTOR existing) const;

  // Gives an existing file this owner and this protected list. Throws Error.
  void ApplyTo(const std::filesystem::path& file) const;

 private:
  std::vector<std::uint8_t> system_;
  std::vector<std::uint8_t> administrators_;
  std::vector<std::vector<std::uint8_t>> services_;
  std::vector<std::uint8_t> accessList_;
  SECURITY_DESCRIPTOR descriptor_{};
};

}  // namespace host
