// Classification of the client from its user agent. A session keeps the object it was given;
// the browser-check event may replace it before the platform decides whether it is supported.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

class TBrowser {
 public:
  explicit TBrowser(float version) : version_(version) {}
  virtual ~TBrowser() = default;
  TBrowser(const TBrowser&) = delete;
  TBrowser& operator=(const TBrowser&) = delete;

  virtual std::string BrowserName() const = 0;
  // The lowest version of this browser that the platform serves; 0 when none is served.
  virtual float MinSupportedVersion() const = 0;
  float Version() const { return version_; }
  bool IsSupported() const { return MinSupportedVersion() > 0 && version_ >= MinSupportedVersion(); }

 private:
  float version_;
};

// A client the platform does not recognise: not supported.
class TOther final : public TBrowser {
 public:
  TOther() : TBrowser(0) {}
  std::string BrowserName() const override { return "Unknown browser"; }
  float MinSupportedVersion() const override { return 0; }
};

class TInternetExplorer final : public TBrowser {
 public:
  explicit TInternetExplorer(float version) : TBrowser(version) {}
  std::string BrowserName() const override { return "Internet Explorer"; }
  float MinSupportedVersion() const override { return 7; }
};

class TEdge final : public TBrowser {
 public:
  explicit TEdge(float version) : TBrowser(version) {}
  std::string BrowserName() const override { return "Edge"; }
  float MinSupportedVersion() const override { return 12; }
};

class TChrome final : public TBrowser {
 public:
  explicit TChrome(float version) : TBrowser(version) {}
  std::string BrowserName() const override { return "Chrome"; }
  float MinSupportedVersion() const override { return 30; }
};

class TFirefox final : public TBrowser {
 public:
  explicit TFirefox(float version) : TBrowser(version) {}
  std::string BrowserName() const override { return "Firefox"; }
  float MinSupportedVersion() const override { return 30; }
};

class TSafari final : public TBrowser {
 public:
  explicit TSafari(float version) : TBrowser(version) {}
  std::string BrowserName() const override { return "Safari"; }
  float MinSupportedVersion() const override { return 7; }
};

class TOpera final : public TBrowser {
 public:
  explicit TOpera(float version) : TBrowser(version) {}
  std::string BrowserName() const override { return "Opera"; }
  float MinSupportedVersion() const override { return 15; }
};

// Classifies a client from its User-Agent header; never fails (TOther for anything unknown).
std::unique_ptr<TBrowser> ClassifyUserAgent(std::string_view userAgent);

}  // namespace platform
