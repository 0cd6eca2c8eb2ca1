// The signature as the messaging platform makes it for its check of an interface address: the
// token, the timestamp and the nonce sorted in plain byte order, joined, and their SHA-1 digest
// as 40 lowercase hexadecimal digits, made with the system's SHA-1 (host/message/Sha1.h).
// `wxhost check` signs with it when it is given the token (--token-file), which is then apart from
// the module's code and catches a server that sorts or hashes differently; and for its request
// signed on purpose with a wrong token. By default the module signs for the check instead
// (CheckSigner.h): in the platform's byte order, which catches a server that sorts differently,
// but with the module's own SHA-1.
#pragma once

#include <string>
#include <string_view>

namespace host {

std::string PlatformSignature(std::string_view token, std::string_view timestamp,
                              std::string_view nonce);

}  // namespace host
