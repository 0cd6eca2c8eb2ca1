// The Content-Type of a file served from the document folder, by its name's extension (or, in a
// folder under ".well-known" that a rule of platform/StaticPath.cpp serves, by that rule).
#pragma once

#include <string_view>

namespace platform {

// The media type for a file name's extension (letter case ignored): text types with
// "charset=UTF-8"; "application/octet-stream" for an extension not in the table, or none. A name
// of the document folder that a rule for ".well-known" admits has that rule's type
// (WellKnownMediaType: ".well-known/acme-challenge/TOKEN" is "text/plain").
std::string_view MediaTypeOf(std::string_view fileName);

}  // namespace platform
