// Which names of the document folder a URL path may reach: the platform's own rules, on top of
// the ones every path already passed (Dispatcher: no "..", backslash, NUL or bad escape) and of
// the system's (os/ConfinedFolder.h: no link is followed out of the folder).
#pragma once

#include <string_view>

namespace platform {

// The name inside the document folder ("a/b.txt") that a decoded URL path ("/a/b.txt") asks
// for, or empty when no file may be served for it: a folder ("/", "/a/"), an empty name
// ("/a//b"), a name starting with "." (a hidden file or folder, "." itself), bytes that are not
// UTF-8, or a control character. The one way past the rule on "." is a file of a folder under
// "/.well-known/" that a rule of StaticPath.cpp names, in the form that rule takes
// ("/.well-known/acme-challenge/TOKEN"); nothing else under ".well-known" is served.
std::string_view StaticFileName(std::string_view path);

// The media type that the rule for a folder under ".well-known" gives a name of the document
// folder it admits (".well-known/acme-challenge/TOKEN": "text/plain"), or empty for any other
// name, whose type goes by its extension.
std::string_view WellKnownMediaType(std::string_view name);

}  // namespace platform
