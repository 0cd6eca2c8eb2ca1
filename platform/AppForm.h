// Application forms: pages that the platform renders for a session. The main form is the page
// shown at the application's start address.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Application.h"
#include "platform/StoredDescription.h"

namespace platform {

class TIWAppForm {
 public:
  struct TFormClass {
    std::function<std::unique_ptr<TIWAppForm>(TIWApplication&)> create;
    std::string_view storedDescription;
  };
  // Makes the given form class the page of the start address.
  static void SetAsMainForm(TFormClass formClass);
  static const TFormClass* MainFormClass();
  // For the tests, which set a main form of their own each.
  static void ClearMainForm();

  explicit TIWAppForm(TIWApplication& session) : session_(session) {}
  virtual ~TIWAppForm() = default;
  TIWAppForm(const TIWAppForm&) = delete;
  TIWAppForm& operator=(const TIWAppForm&) = delete;

  void ReadStoredDescription(std::string_view text);
  // The page as an HTML5 document.
  virtual std::string Render(std::string_view title) const;

  TIWApplication& Session() const { return session_; }

  // Stored settings, with the platform's defaults.
  std::string Name = "IWForm";
  int Width = 555;
  int Height = 400;
  bool RenderInvisibleControls = true;
  bool AllowPageAccess = true;
  std::string ConnectionMode = "cmAny";
  bool BackgroundFixed = false;
  bool HandleTabs = false;
  bool LeftToRight = true;
  bool LockUntilLoaded = true;
  bool LockOnSubmit = true;
  bool ShowHint = true;
  bool XPTheme = true;

 private:
  TIWApplication& session_;
};

// Escapes text for an HTML text node or a quoted attribute.
std::string HtmlEscape(std::string_view text);

}  // namespace platform
