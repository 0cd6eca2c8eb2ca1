#include "LibraryAccess.h"

#include <windows.h>
#include <bcrypt.h>

#include <climits>
#include <stdexcept>

namespace wxtest {

void* OpenLibrary(const std::filesystem::path& path) {
  HMODULE handle = LoadLibraryW(path.c_str());
  if (!handle)
    throw std::runtime_error("cannot load " + path.string() + ": error " + std::to_string(GetLastError()));
  return reinterpret_cast<void*>(handle);
}

void CloseLibrary(void* handle) { FreeLibrary(reinterpret_cast<HMODULE>(handle)); }

void* FindExport(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle), name));
}

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

std::string Sha1Digest(std::string_view data) {
  if (data.size() > ULONG_MAX) throw std::runtime_error("too much data to hash");
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0) != 0)
    throw std::runtime_error("no SHA-1 provider");
  std::string digest(20, '\0');
  // BCryptHash takes the input through a pointer to non-const bytes but only reads it.
  auto* input = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
  const NTSTATUS status =
      BCryptHash(algorithm, nullptr, 0, input, static_cast<ULONG>(data.size()),
                 reinterpret_cast<PUCHAR>(digest.data()), static_cast<ULONG>(digest.size()));
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (status != 0) throw std::runtime_error("SHA-1 failed: status " + std::to_string(status));
  return digest;
}

}  // namespace wxtest
