// <bcrypt.h> needs the types of <windows.h>.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <memory>
#include <type_traits>

#include "host/base/Error.h"
#include "host/message/Aes256Cbc.h"

namespace host::message {
namespace {

// Deleters for the CNG handles, so that the provider and the key are released on every exit,
// including when Check throws.
struct AlgorithmCloser {
  void operator()(BCRYPT_ALG_HANDLE algorithm) const { BCryptCloseAlgorithmProvider(algorithm, 0); }
};
struct KeyDestroyer {
  void operator()(BCRYPT_KEY_HANDLE key) const { BCryptDestroyKey(key); }
};
using Algorithm = std::unique_ptr<std::remove_pointer_t<BCRYPT_ALG_HANDLE>, AlgorithmCloser>;
using Key = std::unique_ptr<std::remove_pointer_t<BCRYPT_KEY_HANDLE>, KeyDestroyer>;

// Turns a failing NTSTATUS into an Error that names the failed step and gives the status as an
// unsigned decimal number.
void Check(NTSTATUS status, const char* step) {
  if (!BCRYPT_SUCCESS(status))
    throw Error(std::string("AES-256-CBC is not available from CNG (") + step +
                " failed with status " + std::to_string(static_cast<unsigned long>(status)) + ")");
}

std::string Run(const AesKey& keyBytes, const AesIv& iv, std::string_view bytes, bool encrypt) {
  if (bytes.size() % kAesBlockBytes != 0)
    throw Error("AES-CBC needs whole blocks of " + std::to_string(kAesBlockBytes) + " bytes");
  BCRYPT_ALG_HANDLE rawAlgorithm = nullptr;
  Check(BCryptOpenAlgorithmProvider(&rawAlgorithm, BCRYPT_AES_ALGORITHM, nullptr, 0),
        "BCryptOpenAlgorithmProvider");
  const Algorithm algorithm(rawAlgorithm);
  // The chaining mode is set on the provider before the key is made from it. The size counts the
  // bytes of the wide string, including its terminating null.
  Check(BCryptSetProperty(algorithm.get(), BCRYPT_CHAINING_MODE,
                          reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC)),
                          sizeof(BCRYPT_CHAIN_MODE_CBC), 0),
        "BCryptSetProperty");
  BCRYPT_KEY_HANDLE rawKey = nullptr;
  // The const_cast only matches CNG's non-const parameter type; the same holds for the input
  // pointer below.
  Check(BCryptGenerateSymmetricKey(algorithm.get(), &rawKey, nullptr, 0,
                                   const_cast<PUCHAR>(keyBytes.data()),
                                   static_cast<ULONG>(keyBytes.size()), 0),
        "BCryptGenerateSymmetricKey");
  // Key is declared after algorithm, so the key is destroyed before the provider is closed.
  const Key key(rawKey);
  // CNG writes the chaining value back into the IV it is given: a copy of its own.
  AesIv chain = iv;
  // With flags 0 (no padding) and whole blocks, the output is exactly as long as the input, so out
  // is sized to it.
  std::string out(bytes.size(), '\0');
  ULONG written = 0;
  auto* input = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
  auto* output = reinterpret_cast<PUCHAR>(out.data());
  // The same narrowed length is passed both as the input size and as the output buffer's size.
  const auto length = static_cast<ULONG>(bytes.size());
  if (encrypt)
    Check(BCryptEncrypt(key.get(), input, length, nullptr, chain.data(),
                        static_cast<ULONG>(chain.size()), output, length, &written, 0),
          "BCryptEncrypt");
  else
    Check(BCryptDecrypt(key.get(), input, length, nullptr, chain.data(),
                        static_cast<ULONG>(chain.size()), output, length, &written, 0),
          "BCryptDecrypt");
  // A count other than the input length would leave zero bytes in out.
  if (written != length) throw Error("AES-256-CBC in CNG wrote an unexpected length");
  return out;
}

}  // namespace

std::string EncryptAes256Cbc(const AesKey& key, const AesIv& iv, std::string_view bytes) {
  return Run(key, iv, bytes, true);
}

std::string DecryptAes256Cbc(const AesKey& key, const AesIv& iv, std::string_view bytes) {
  return Run(key, iv, bytes, false);
}

}  // namespace host::message
