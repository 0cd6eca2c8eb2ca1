// The one format of diagnostic lines that the module and wxhost write on standard error:
//
//   2026-12-12T20:49:51Z wxhost error: the module failed to serve GET /: ...
//   <time, UTC>          <source> <level>: <message>
//
// A message is escaped so that nothing in it, whoever supplied it, can end the line, forge
// another one, reorder the text a terminal shows or leave bytes that are not UTF-8 in the log.
// This library is shared by the module, wxhost and the tests, like the packet format.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wxlog {

enum class Level { Error, Warning, Info };

std::string_view LevelName(Level level);

// Text from outside as it is shown on its own (the access log's fields, what a server answered
// to wxhost check): every byte outside well-formed UTF-8, every control character
// (C0, DEL) and the backslash as \xHH; C1 control characters, the bidirectional controls
// (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) and the Unicode line and paragraph
// separators (U+2028, U+2029) as \uHHHH. Hex digits are uppercase. Everything else, UTF-8 text
// included, is kept.
std::string EscapeLogText(std::string_view text);

// A diagnostic's message as FormatLogLine writes it: escaped as EscapeLogText escapes, but a
// backslash only where it would read as an escape (before x and two hex digits, or u and four).
// A message holds the operator's own text (a module's path, C:\wx\wxmodule.dll) beside text
// from clients: the path reads as itself, and every \xHH and \uHHHH in a line is still an
// escape, whoever wrote the text around it.
std::string EscapeLogMessage(std::string_view message);

// The longest start of text that has at most maxBytes and splits no UTF-8 character.
std::string_view CharacterPrefix(std::string_view text, std::size_t maxBytes);

// Text from outside (a client's user agent, a request target) as a part of a message: at most
// maxBytes of it, cut on a character boundary and marked "[cut: N bytes in all]" when longer.
std::string CutText(std::string_view text, std::size_t maxBytes);

// "2000-10-10T13:55:36Z".
std::string FormatIsoTime(std::chrono::system_clock::time_point when);

// One whole line, line break included, with the message escaped (EscapeLogMessage).
std::string FormatLogLine(std::chrono::system_clock::time_point when, std::string_view source,
                          Level level, std::string_view message);

// The level of a line written by FormatLogLine (with or without its line break), read back by
// whoever carries the lines on (wxhost to a file or the Windows Event Log); none when the line
// does not start in this format.
std::optional<Level> LevelOfLogLine(std::string_view line);

}  // namespace wxlog
