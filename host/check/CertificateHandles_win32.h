// The certificate store's handles of `wxhost check` on Windows, each freed by its owner.
#pragma once

// <wincrypt.h> needs the types of <windows.h>.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <memory>
#include <type_traits>

namespace host {

struct CertStoreCloser {
  void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
using CertStore = std::unique_ptr<void, CertStoreCloser>;

struct CertContextFreer {
  void operator()(PCCERT_CONTEXT certificate) const { CertFreeCertificateContext(certificate); }
};
using CertContext = std::unique_ptr<const CERT_CONTEXT, CertContextFreer>;

struct CertChainFreer {
  void operator()(PCCERT_CHAIN_CONTEXT chain) const { CertFreeCertificateChain(chain); }
};
using CertChain = std::unique_ptr<const CERT_CHAIN_CONTEXT, CertChainFreer>;

// Memory that CryptDecodeObjectEx allocated (CRYPT_DECODE_ALLOC_FLAG).
struct LocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};
template <class T>
using DecodedObject = std::unique_ptr<T, LocalFreer>;

}  // namespace host
