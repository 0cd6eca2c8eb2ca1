// Whether two paths name one file: the same volume and the same file on it, however each path is
// written (in another letter case, by a short name, through a link, as another hard link). A path
// that names nothing that can be opened is no file's. Windows only.
#pragma once

#include <filesystem>

namespace host {

bool IsSameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace host
