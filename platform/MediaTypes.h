// The Content-Type of a file served from the document folder, by its name's extension.
#pragma once

#include <string_view>

namespace platform {

// The media type for a file name's extension (letter case ignored): text types with
// "charset=UTF-8"; "application/octet-stream" for an extension not in the table, or none.
std::string_view MediaTypeOf(std::string_view fileName);

}  // namespace platform
