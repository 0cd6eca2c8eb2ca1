#include "platform/Browsers.h"

namespace platform {
namespace {

// The leading "major.minor" after a marker such as "Chrome/"; 0 when absent or malformed.
float VersionAfter(std::string_view ua, std::size_t at) {
  float major = 0, minor = 0, scale = 0.1f;
  std::size_t i = at;
  int digits = 0;
  for (; i < ua.size() && ua[i] >= '0' && ua[i] <= '9' && digits < 6; ++i, ++digits)
    major = major * 10 + float(ua[i] - '0');
  if (digits == 0) return 0;
  if (i < ua.size() && ua[i] == '.') {
    for (++i, digits = 0; i < ua.size() && ua[i] >= '0' && ua[i] <= '9' && digits < 4; ++i, ++digits) {
      minor += float(ua[i] - '0') * scale;
      scale /= 10;
    }
  }
  return major + minor;
}

// The version after the first occurrence of marker, or a negative value when it is absent.
float VersionAfterMarker(std::string_view ua, std::string_view marker) {
  const auto at = ua.find(marker);
  return at == std::string_view::npos ? -1 : VersionAfter(ua, at + marker.size());
}

}  // namespace

std::unique_ptr<TBrowser> ClassifyUserAgent(std::string_view ua) {
  // Order matters: Edge and Opera also announce Chrome and Safari, Chrome announces Safari.
  if (float v = VersionAfterMarker(ua, "Edg/"); v >= 0) return std::make_unique<TEdge>(v);
  if (float v = VersionAfterMarker(ua, "Edge/"); v >= 0) return std::make_unique<TEdge>(v);
  if (float v = VersionAfterMarker(ua, "OPR/"); v >= 0) return std::make_unique<TOpera>(v);
  if (float v = VersionAfterMarker(ua, "MSIE "); v >= 0)
    return std::make_unique<TInternetExplorer>(v);
  if (ua.find("Trident/") != std::string_view::npos) {
    if (float v = VersionAfterMarker(ua, "rv:"); v >= 0)
      return std::make_unique<TInternetExplorer>(v);
  }
  if (float v = VersionAfterMarker(ua, "Firefox/"); v >= 0) return std::make_unique<TFirefox>(v);
  if (float v = VersionAfterMarker(ua, "Chrome/"); v >= 0) return std::make_unique<TChrome>(v);
  if (float v = VersionAfterMarker(ua, "CriOS/"); v >= 0) return std::make_unique<TChrome>(v);
  if (ua.find("Safari/") != std::string_view::npos) {
    if (float v = VersionAfterMarker(ua, "Version/"); v >= 0) return std::make_unique<TSafari>(v);
  }
  return std::make_unique<TOther>();
}

}  // namespace platform
