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

TBrowserClass ClassOfUserAgent(std::string_view ua) {
  using Kind = TBrowserClass::Kind;
  // Order matters: Edge and Opera also announce Chrome and Safari, Chrome announces Safari.
  if (float v = VersionAfterMarker(ua, "Edg/"); v >= 0) return {Kind::Edge, v};
  if (float v = VersionAfterMarker(ua, "Edge/"); v >= 0) return {Kind::Edge, v};
  if (float v = VersionAfterMarker(ua, "OPR/"); v >= 0) return {Kind::Opera, v};
  if (float v = VersionAfterMarker(ua, "MSIE "); v >= 0) return {Kind::InternetExplorer, v};
  if (ua.find("Trident/") != std::string_view::npos) {
    if (float v = VersionAfterMarker(ua, "rv:"); v >= 0) return {Kind::InternetExplorer, v};
  }
  if (float v = VersionAfterMarker(ua, "Firefox/"); v >= 0) return {Kind::Firefox, v};
  if (float v = VersionAfterMarker(ua, "Chrome/"); v >= 0) return {Kind::Chrome, v};
  if (float v = VersionAfterMarker(ua, "CriOS/"); v >= 0) return {Kind::Chrome, v};
  if (ua.find("Safari/") != std::string_view::npos) {
    if (float v = VersionAfterMarker(ua, "Version/"); v >= 0) return {Kind::Safari, v};
  }
  return {};
}

std::unique_ptr<TBrowser> MakeBrowser(const TBrowserClass& browserClass) {
  using Kind = TBrowserClass::Kind;
  const float v = browserClass.version;
  switch (browserClass.kind) {
    case Kind::InternetExplorer:
      return std::make_unique<TInternetExplorer>(v);
    case Kind::Edge:
      return std::make_unique<TEdge>(v);
    case Kind::Chrome:
      return std::make_unique<TChrome>(v);
    case Kind::Firefox:
      return std::make_unique<TFirefox>(v);
    case Kind::Safari:
      return std::make_unique<TSafari>(v);
    case Kind::Opera:
      return std::make_unique<TOpera>(v);
    case Kind::Other:
      break;
  }
  return std::make_unique<TOther>();
}

std::unique_ptr<TBrowser> ClassifyUserAgent(std::string_view ua) {
  return MakeBrowser(ClassOfUserAgent(ua));
}

TBrowserClass TUserAgentMemory::ClassOf(std::string_view userAgent) {
  if (known_ && userAgent == userAgent_) return class_;
  // Forgotten first: a failure to keep the new one leaves nothing wrong behind.
  known_ = false;
  class_ = ClassOfUserAgent(userAgent);
  userAgent_.assign(userAgent);
  known_ = true;
  return class_;
}

}  // namespace platform
