/*
 * Encrypts or decrypts whole AES blocks with AES-256-CBC through OpenSSL's EVP interface, with
 * padding off, so the output is always as long as the input. Both public functions go through one
 * Run that differs only in the direction flag.
 */
#include <openssl/evp.h>

#include <memory>

#include "host/base/Error.h"
#include "host/message/Aes256Cbc.h"

namespace host::message {
namespace {

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

std::string Run(const AesKey& key, const AesIv& iv, std::string_view bytes, bool encrypt) {
  if (bytes.size() % kAesBlockBytes != 0)
    throw Error("AES-CBC needs whole blocks of " + std::to_string(kAesBlockBytes) + " bytes");
  // The unique_ptr frees the context on every exit, including each of the throws below.
  const std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
  // Padding is switched off so that the cipher neither adds nor strips bytes; the callers pad and
  // unpad themselves.
  if (!context ||
      EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(),
                        encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1)
    throw Error("AES-256-CBC is not available from OpenSSL");
  std::string out(bytes.size(), '\0');
  int written = 0;
  int finished = 0;
  // The two counts must add up to the input length, or out would still hold some of its zero
  // bytes.
  if (EVP_CipherUpdate(context.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                       reinterpret_cast<const unsigned char*>(bytes.data()),
                       static_cast<int>(bytes.size())) != 1 ||
      EVP_CipherFinal_ex(context.get(), reinterpret_cast<unsigned char*>(out.data()) + written,
                         &finished) != 1 ||
      static_cast<std::size_t>(written + finished) != bytes.size())
    throw Error("AES-256-CBC failed in OpenSSL");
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
