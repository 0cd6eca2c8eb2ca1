// Which names of the document folder a URL path may reach: the platform's own rules, on top of
// the ones every path already passed (Dispatcher: no "..", backslash, NUL or bad escape) and of
// the system's (os/ConfinedFolder.h: no link is followed out of the folder).
#pragma once

#include <string_view>

namespace platform {

// The name inside the document folder ("a/b.txt") that a decoded URL path ("/a/b.txt") asks
// for, or empty when no file may be served for it: a folder ("/", "/a/"), an empty name
// ("/a//b"), a name starting with "." (a hidden file or folder, "." itself), bytes that are not
// UTF-8, or a control character.
std::string_view StaticFileName(std::string_view path);

}  // namespace platform
