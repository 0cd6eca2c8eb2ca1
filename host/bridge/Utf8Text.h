// Well-formed UTF-8 for text that the host hands on as UTF-8 (decoded query and form values).
#pragma once

#include <string>

namespace host {

// Replaces each maximal ill-formed subsequence of `text` (the WHATWG decoder's bounds, so also
// encoded surrogates and overlong forms) with U+FFFD; well-formed text is left as it is.
void ReplaceIllFormedUtf8(std::string& text);

}  // namespace host
