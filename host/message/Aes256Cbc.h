// AES-256 in CBC mode over whole blocks, without padding (the envelope pads itself, to 32 bytes),
// from the system's cryptography: OpenSSL's libcrypto on Linux, CNG on Windows.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace host::message {

inline constexpr std::size_t kAesKeyBytes = 32;
inline constexpr std::size_t kAesBlockBytes = 16;
using AesKey = std::array<unsigned char, kAesKeyBytes>;
using AesIv = std::array<unsigned char, kAesBlockBytes>;

// `bytes` must be a whole number of blocks. Throw Error when the system offers no AES or the
// length is not whole blocks.
std::string EncryptAes256Cbc(const AesKey& key, const AesIv& iv, std::string_view bytes);
std::string DecryptAes256Cbc(const AesKey& key, const AesIv& iv, std::string_view bytes);

}  // namespace host::message
