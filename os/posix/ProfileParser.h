// The settings-file parser behind the profile-string service on systems without Windows'
// GetPrivateProfileStringW: a pure function over the file's bytes, so that it can be tested
// and fuzzed without files.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace os {

// Largest settings file that the reader accepts. The file holds a handful of short settings;
// a larger file is treated as unreadable (the caller gets its default) so that a wrong or
// hostile file cannot make the module hold an unbounded amount of memory while it loads.
inline constexpr std::size_t kMaxProfileFileBytes = std::size_t{1} << 20;

// Value of `key` in section `section` of a settings file whose bytes are `fileBytes`;
// std::nullopt when there is no such section or key. The rules follow the Windows
// profile-string service:
//  - Text: UTF-8, a leading UTF-8 byte-order mark skipped, ill-formed bytes read as U+FFFD;
//    a file that starts with a UTF-16 byte-order mark (little or big endian) is read as UTF-16.
//  - Lines end at LF, CR LF or CR. Whitespace (space, tab, vertical tab, form feed) around
//    section names, key names and values is ignored.
//  - A line whose first non-blank character is ';' is a comment ('#' is not a comment mark).
//  - "[name]" starts a section; anything after the first ']' is ignored. A line that starts
//    with '[' but has no ']' is an ordinary line.
//  - "key=value" lines: the key is the text before the first '='; lines without '=' and lines
//    before the first section are ignored. Everything after the '=' is the value, ';' included.
//  - Section and key names are compared without regard to case (simple Unicode case folding).
//  - Only the first section with a matching name is searched, and the first matching key in it
//    wins.
//  - One pair of matching quotes ("..." or '...') around the value is removed.
std::optional<std::u16string> ParseProfile(std::string_view fileBytes, std::u16string_view section,
                                           std::u16string_view key);

}  // namespace os
