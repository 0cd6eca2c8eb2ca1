// Reads one value from INI text, the way the module's settings file is written:
//   [WX]
//   Token=secret
// Section and key names match without regard to ASCII letter case; names and values are trimmed
// of spaces and tabs; lines starting with ';' are comments; a value wrapped in matching double or
// single quotes loses them; the first matching key wins, in file order, in any section of that
// name. A UTF-8 byte-order mark at the start is skipped.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace host {

std::optional<std::string> FindIniValue(std::string_view text, std::string_view section,
                                        std::string_view key);

// Throws rtl::Exception when the file cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);

}  // namespace host
