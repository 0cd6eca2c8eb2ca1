#include "host/check/CheckSigner.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "host/base/Limits.h"
#include "host/check/PlatformSignature.h"

namespace host {
namespace {

std::string Trimmed(std::string_view text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// At most kCheckMaxTokenFileBytes, read as such: a file that holds more (a device such as
// /dev/zero, a log named by mistake) is refused after that many bytes and one.
std::string Read(const std::filesystem::path& path) {
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  std::string text(kCheckMaxTokenFileBytes + 1, '\0');
  if (file) file.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (!file && !file.eof()) {
    // The system's reason tells a missing file from one that this account may not read (the
    // token is readable by root and the server's group only).
    const int reason = errno;
    throw TokenUnavailable("cannot read " + path.string() +
                           (reason != 0 ? ": " + std::generic_category().message(reason) : ""));
  }
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > kCheckMaxTokenFileBytes)
    throw TokenUnavailable(path.string() + " holds more than " +
                           std::to_string(kCheckMaxTokenFileBytes) +
                           " bytes; it must hold only the token");
  return text;
}

}  // namespace

CheckSigner LoadCheckSigner(const TokenOrigin& origin) {
  if (!origin.tokenFile) {
    if (!origin.module) throw TokenUnavailable("no token file and no module to sign with");
    return origin.module();
  }
  std::string token = Trimmed(Read(*origin.tokenFile));
  if (token.empty()) throw TokenUnavailable(origin.tokenFile->string() + " is empty");
  if (token.find_first_of("\r\n") != std::string::npos)
    throw TokenUnavailable(origin.tokenFile->string() +
                           " holds more than one line; it must hold only the token");
  CheckSigner signer{origin.tokenFile->string(), token, {}, wxpacket::PlatformTokenFault(token)};
  signer.sign = [token](const std::string& timestamp, const std::string& nonce) {
    return PlatformSignature(token, timestamp, nonce);
  };
  return signer;
}

}  // namespace host
