// Any bytes as a User-Agent header: the classifier always answers, with a version that is a
// finite, non-negative number.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/Browsers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view userAgent(reinterpret_cast<const char*>(data), size);
  const auto browser = platform::ClassifyUserAgent(userAgent);
  if (!browser || !std::isfinite(browser->Version()) || browser->Version() < 0) std::abort();
  (void)browser->IsSupported();
  return 0;
}
