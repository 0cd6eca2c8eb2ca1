// Known answers for both signatures, from the platform simulator of the tests.
#pragma once

#include <string_view>

namespace signature_vectors {

using namespace std::string_view_literals;

struct SignatureVector {
  std::string_view token;
  std::string_view timestamp;
  std::string_view nonce;
  std::string_view encrypted;
  std::string_view signature;
  std::string_view msgSignature;
};

// Made by tests/support/wxplatform.py (python3 tests/support/wxplatform.py vectors), whose
// AES, padding and Base64 are Python's (python3-cryptography), not ours.
constexpr SignatureVector kSignatureVectors[] = {
    {"TestToken42"sv, "1700000000"sv, "123456789"sv,
     "abc+/=="sv,
     "e920f69dac92839883d2ae53009f3e1ce5053334",
     "7fc3b4f32e88750955526f8fbd3aa365da9dbeca"},
    {"a"sv, "B"sv, "_"sv,
     "Z"sv,
     "faaea528b0e6781a0c5697815704d6a60317fa05",
     "0f017f40646afd31fb9d4ac8d3bb98629a50085d"},
    {"Zebra9"sv, "1712345678"sv, "987654321"sv,
     "f1A5YIQ8U7Su4OC8QU2I66faFu9iMDPniKmZD1kwX/66dAkZVfa9+jPE+aBrAyHjqSNPxt/u4uZ2nSRb7/nxfw=="sv,
     "77857922648fa9adbbb4b4da92a7d4a38261b619",
     "6e50262977f85f4a309aff4185c56c7de3dade69"},
};

}  // namespace signature_vectors
