/*
 * Computes SHA-1 with OpenSSL's one-shot EVP_Digest into a buffer sized for any digest, then
 * copies the 20 bytes out.
 */
#include <openssl/evp.h>

#include <algorithm>

#include "host/base/Error.h"
#include "host/message/Sha1.h"

namespace host::message {

std::array<unsigned char, kSha1DigestBytes> Sha1(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // A length other than 20 counts as failure, so the copy below reads only bytes that were
  // written.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1 ||
      length != kSha1DigestBytes)
    throw Error("SHA-1 is not available from OpenSSL");
  std::array<unsigned char, kSha1DigestBytes> sha1{};
  std::copy(digest.begin(), digest.begin() + kSha1DigestBytes, sha1.begin());
  return sha1;
}

}  // namespace host::message
