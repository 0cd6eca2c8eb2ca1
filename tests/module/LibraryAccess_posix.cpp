#include "LibraryAccess.h"

#include <dlfcn.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <stdexcept>

namespace wxtest {

void* OpenLibrary(const std::filesystem::path& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw std::runtime_error(dlerror());
  return handle;
}

void CloseLibrary(void* handle) { dlclose(handle); }

void* FindExport(void* handle, const char* name) { return dlsym(handle, name); }

unsigned long CurrentProcessId() { return static_cast<unsigned long>(getpid()); }

std::string Sha1Digest(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha1(), nullptr) != 1)
    throw std::runtime_error("SHA-1 failed");
  return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace wxtest
