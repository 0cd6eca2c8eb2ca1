/*
 * Loads the check's token either from a token file, which must hold only the token once trimmed,
 * or from the [WX] Token value of the settings file. Both paths read through Read, which turns a
 * read failure into TokenUnavailable with the system's reason appended. The returned CheckToken
 * pairs the token with a description of its source.
 */
#include "host/check/TokenSource.h"

#include <cerrno>
#include <system_error>

#include "host/IniFile.h"

namespace host {
namespace {

// Only space, tab, CR and LF count as whitespace; e.g. "  abc\r\n" becomes "abc".
std::string Trimmed(std::string_view text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string Read(const std::filesystem::path& path) {
  // Cleared first, so that a nonzero errno after the throw is read as the reason for this read and
  // not one left from an earlier call.
  errno = 0;
  try {
    return ReadWholeFile(path);
  } catch (const rtl::Exception& error) {
    // The system's reason tells a missing file from one that this account may not read (app.cfg
    // is readable by root and the server's group only).
    const int reason = errno;
    throw TokenUnavailable(std::string(error.what()) +
                           (reason != 0 ? ": " + std::generic_category().message(reason) : ""));
  }
}

}  // namespace

CheckToken LoadCheckToken(const TokenOrigin& origin) {
  if (origin.tokenFile) {
    std::string token = Trimmed(Read(*origin.tokenFile));
    if (token.empty()) throw TokenUnavailable(origin.tokenFile->string() + " is empty");
    // After trimming, a CR or LF can only lie between two non-blank parts, so "abc\ndef" is
    // refused while "abc\n" passes.
    if (token.find_first_of("\r\n") != std::string::npos)
      throw TokenUnavailable(origin.tokenFile->string() +
                             " holds more than one line; it must hold only the token");
    return {std::move(token), origin.tokenFile->string()};
  }
  const std::optional<std::string> token = FindIniValue(Read(origin.settingsFile), "WX", "Token");
  if (!token || token->empty())
    throw TokenUnavailable("no token in " + origin.settingsFile.string() +
                           " (section [WX], key Token)");
  return {*token, origin.settingsFile.string() + ", [WX] Token"};
}

}  // namespace host
