// What the log file tests write and read back: numbered lines, and a file's bytes.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace host::testing {

inline std::string Contents(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

inline std::string Line(int n) { return "line " + std::to_string(n) + " of the log\n"; }

}  // namespace host::testing
