// <bcrypt.h> needs the types of <windows.h>.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <memory>
#include <type_traits>

#include "host/base/Error.h"
#include "host/message/Sha1.h"

namespace host::message {
namespace {

// Deleters for unique_ptr, so the provider and the hash object are released on every exit,
// including when a later Check throws.
struct AlgorithmCloser {
  void operator()(BCRYPT_ALG_HANDLE algorithm) const { BCryptCloseAlgorithmProvider(algorithm, 0); }
};
struct HashDestroyer {
  void operator()(BCRYPT_HASH_HANDLE hash) const { BCryptDestroyHash(hash); }
};
using Algorithm = std::unique_ptr<std::remove_pointer_t<BCRYPT_ALG_HANDLE>, AlgorithmCloser>;
using Hash = std::unique_ptr<std::remove_pointer_t<BCRYPT_HASH_HANDLE>, HashDestroyer>;

// Turns a failed NTSTATUS into an Error naming the step and the status in decimal.
void Check(NTSTATUS status, const char* step) {
  if (!BCRYPT_SUCCESS(status))
    throw Error(std::string("SHA-1 is not available from CNG (") + step + " failed with status " +
                std::to_string(static_cast<unsigned long>(status)) + ")");
}

}  // namespace

std::array<unsigned char, kSha1DigestBytes> Sha1(std::string_view bytes) {
  BCRYPT_ALG_HANDLE rawAlgorithm = nullptr;
  Check(BCryptOpenAlgorithmProvider(&rawAlgorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0),
        "BCryptOpenAlgorithmProvider");
  // Wrapped only after the open succeeded, so a failed open leaves nothing to close.
  const Algorithm algorithm(rawAlgorithm);
  BCRYPT_HASH_HANDLE rawHash = nullptr;
  // A null buffer with zero length lets CNG allocate the hash object itself. The zero flags ask
  // for a plain, non-HMAC hash.
  Check(BCryptCreateHash(algorithm.get(), &rawHash, nullptr, 0, nullptr, 0, 0), "BCryptCreateHash");
  const Hash hash(rawHash);
  // The input (a token, a timestamp, a nonce, an envelope of a bounded message) is far below
  // what one call takes.
  Check(BCryptHashData(hash.get(), reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                       static_cast<ULONG>(bytes.size()), 0),
        "BCryptHashData");
  std::array<unsigned char, kSha1DigestBytes> digest{};
  // The output size must equal SHA-1's digest length, which the array's 20 bytes provide.
  Check(BCryptFinishHash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0),
        "BCryptFinishHash");
  return digest;
}

}  // namespace host::message
