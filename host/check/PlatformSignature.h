// The signature as the messaging platform makes it for its check of an interface address: the
// token, the timestamp and the nonce sorted in plain byte order, joined, and their SHA-1 digest
// as 40 lowercase hexadecimal digits. Made here with the system's SHA-1 (host/message/Sha1.h),
// apart from the module's own code, so that a server that sorts or hashes differently is caught
// by `wxhost check`.
#pragma once

#include <string>
#include <string_view>

namespace host {

std::string PlatformSignature(std::string_view token, std::string_view timestamp,
                              std::string_view nonce);

}  // namespace host
