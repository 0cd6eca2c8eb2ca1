// Any bytes as the client address of a request packet: the quota key is bounded, and an address
// in the key's own form is its own key (the key of an IPv6 /64 prefix is not an address, so it
// counts as itself).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ClientAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view address(reinterpret_cast<const char*>(data), size);
  const std::string key = platform::ClientQuotaKey(address);
  if (key.size() > 64) std::abort();
  if (address.empty() != key.empty()) std::abort();
  if (platform::ClientQuotaKey(key) != key) std::abort();
  return 0;
}
