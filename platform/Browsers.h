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

// What a user agent is classified as: the browser and its version.
struct TBrowserClass {
  enum class Kind { Other, InternetExplorer, Edge, Chrome, Firefox, Safari, Opera };
  Kind kind = Kind::Other;
  float version = 0;
};

// Classifies a client from its User-Agent header; never fails (Other for anything unknown).
TBrowserClass ClassOfUserAgent(std::string_view userAgent);
// The browser object of a class.
std::unique_ptr<TBrowser> MakeBrowser(const TBrowserClass& browserClass);
// Both at once.
std::unique_ptr<TBrowser> ClassifyUserAgent(std::string_view userAgent);

// The last user agent classified and its class: a client sends the same one with every request,
// and a thread that serves it again need not read it again.
class TUserAgentMemory {
 public:
  TBrowserClass ClassOf(std::string_view userAgent);

 private:
  std::string userAgent_;
  TBrowserClass class_;
  bool known_ = false;
};

}  // namespace platform
