// The signature as the messaging platform makes it for its check of an interface address: the
// token, the timestamp and the nonce sorted in plain byte order, joined, and their SHA-1 digest
// as 40 lowercase hexadecimal digits. Made here with OpenSSL, apart from the module's own code,
// so that a server that sorts or hashes differently is caught by `wxhost check`.
#pragma once

#include <string>
#include <string_view>

namespace host {

std::string PlatformSignature(std::string_view token, std::string_view timestamp,
                              std::string_view nonce);

// The values of one check request, fresh each time: the current Unix time, and random digits for
// the nonce and the echostr, as the platform sends them.
struct VerificationValues {
  std::string timestamp;
  std::string nonce;
  std::string echostr;
};
VerificationValues FreshVerificationValues();

// Random letters and digits, for a token that is surely not the server's.
std::string RandomToken(std::size_t length);

}  // namespace host
