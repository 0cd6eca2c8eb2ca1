/*
 * Cuts the module's file name after its last separator to give its folder.
 */
#include "os/ModulePath.h"

namespace os {

std::u16string ModuleDirectory() { return DirectoryPart(ModuleFileName()); }

std::u16string DirectoryPart(std::u16string_view fileName, std::u16string_view separators) {
  const std::size_t last = fileName.find_last_of(separators);
  // No separator: empty text, no folder.
  if (last == std::u16string_view::npos) return {};
  return std::u16string(fileName.substr(0, last + 1));
}

}  // namespace os
