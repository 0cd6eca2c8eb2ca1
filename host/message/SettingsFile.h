// app.cfg as wxhost reads it: the one reader of the settings that wxhost takes from the file the
// module reads its token from (the forwarding of messages, docs/messages.md). It reads by the
// rules of the module's reader (os/posix/ProfileParser.h, which follows the Windows profile-string
// service): a UTF-8 byte-order mark skipped, UTF-16 with its byte-order mark, lines ending at LF,
// CR LF or CR, blanks around names and values ignored, ';' starting a comment line, "[name]"
// starting a section, "key=value" lines, only the first section of a name searched and the first
// key of a name in it taken, one pair of matching quotes around a value removed. Section and key
// names are compared without regard to ASCII letter case: the names read here are ASCII.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace host::message {

class SettingsFile {
 public:
  // The file at `path`, read up to kMaxSettingsFileBytes. A file that is missing, cannot be read
  // or is larger reads as empty, as the module takes it (it logs that no token is configured).
  static SettingsFile Read(const std::filesystem::path& path);
  // The file's bytes as they are.
  static SettingsFile FromBytes(std::string_view bytes);

  // The value of `key` in section `section`, as UTF-8; none when there is no such key.
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;

 private:
  std::string text_;  // UTF-8
};

// app.cfg beside the module at `modulePath`, where the module reads it.
std::filesystem::path SettingsFileBeside(const std::filesystem::path& modulePath);

}  // namespace host::message
