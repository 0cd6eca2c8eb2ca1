// The address given to `wxhost check`: any text is either refused with InvalidCheckUrl or taken
// apart into a URL whose parts hold together, and whose target takes the platform's query.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/check/CheckUrl.h"
#include "host/check/VerificationRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  host::CheckUrl url;
  try {
    url = host::ParseCheckUrl(text);
  } catch (const host::InvalidCheckUrl&) {
    return 0;
  }
  // Every part comes from the text: the host is non-empty, the target a path of its own.
  if (url.host.empty() || url.target.empty() || url.target.front() != '/' ||
      url.target.find('#') != std::string::npos || url.host.size() > size || url.target.size() > size + 1)
    std::abort();
  if ((url.scheme == "http" || url.scheme == "https") && url.port == 0) std::abort();
  const std::string target = host::WithQueryParameters(url.target, {{"echostr", "1"}});
  if (!target.ends_with("echostr=1") || !target.starts_with(url.target.substr(0, url.target.find('?'))))
    std::abort();
  if (host::HostHeader(url).empty()) std::abort();
  return 0;
}
