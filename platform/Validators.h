// The validators of a file served from the document folder (RFC 9110, section 8.8) and the
// conditional requests that compare with them (section 13).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "os/ConfinedFolder.h"
#include "platform/HttpRequest.h"

namespace platform {

// Room for one entity tag: two 16-digit numbers, a dash and the quotes.
using EntityTagText = std::array<char, 40>;

// A strong entity tag of the file's modification time (in nanoseconds) and size, in hexadecimal:
// "\"17a5c0e4b2d3f000-20\"". A file changed within the same second still gets another tag,
// unless it keeps its size and the system keeps no finer time.
std::string_view MakeEntityTag(const os::FileFacts& facts, EntityTagText& text);

// Whether an If-None-Match field value is "*" or lists `tag`, compared weakly (a "W/" in front of
// a listed tag is ignored, as If-None-Match asks).
bool IfNoneMatchMatches(std::string_view fieldValue, std::string_view tag);

// Whether the client's copy is current, so that 304 answers a GET or HEAD: by If-None-Match when
// the request carries one, else by If-Modified-Since (its date at or after `lastModifiedSeconds`;
// a value that is not one HTTP date is ignored).
bool IsNotModified(const THttpRequest& request, std::string_view tag, std::int64_t lastModifiedSeconds);

}  // namespace platform
