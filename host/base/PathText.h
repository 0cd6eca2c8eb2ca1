// Paths as the text wxhost reads them from its command line and writes them in messages: UTF-8 on
// Windows, where a path is wide text that the narrow forms of std::filesystem::path would turn
// into the ANSI code page; the path's own bytes elsewhere.
#pragma once

#include <filesystem>
#include <string>

namespace host {

std::filesystem::path PathFromText(const std::string& utf8);
std::string PathText(const std::filesystem::path& path);

}  // namespace host
