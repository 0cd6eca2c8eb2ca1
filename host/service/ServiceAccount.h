// The account a wxhost service runs under: its virtual account NT SERVICE\NAME, an identity of
// its own with no password and no rights but those given to it, which exists while the service
// does. Its SID is derived from the name alone, so a file can be given to it before the service
// is registered (an installer prepares app.cfg first).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// L"NT SERVICE\\" + name.
std::wstring ServiceAccountName(const std::string& serviceName);

// S-1-5-80-a-b-c-d-e: the SHA-1 of the name in upper case (UTF-16LE), as five little-endian
// 32-bit numbers, as Windows derives a service's SID. The bytes of the SID; Windows only. Throws
// Error when the system cannot hash.
std::vector<std::uint8_t> ServiceSid(const std::string& serviceName);

}  // namespace host
