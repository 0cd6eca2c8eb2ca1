/*
 * Keeps the process-wide main form class, fills a form's settings from its stored description, and
 * renders the form as a bare HTML page. The main form lives in a function-local static, so it is
 * built on first use and stays empty until SetAsMainForm is called. MainFormClass returns a
 * pointer into that storage; a later SetAsMainForm replaces what it points to, and ClearMainForm
 * destroys it. Render reads only the fields that ReadStoredDescription sets, or their defaults.
 * The title and the form name are HTML-escaped before they enter the page.
 */
#include "platform/AppForm.h"

#include <optional>

namespace platform {
namespace {

std::optional<TIWAppForm::TFormClass>& MainForm() {
  // Built on first use, so a SetAsMainForm called during another file's static initialization
  // still finds the storage constructed.
  static std::optional<TIWAppForm::TFormClass> mainForm;
  return mainForm;
}

}  // namespace

void TIWAppForm::SetAsMainForm(TFormClass formClass) { MainForm() = std::move(formClass); }

const TIWAppForm::TFormClass* TIWAppForm::MainFormClass() {
  auto& mainForm = MainForm();
  return mainForm ? &*mainForm : nullptr;
}

void TIWAppForm::ClearMainForm() { MainForm().reset(); }

void TIWAppForm::ReadStoredDescription(std::string_view text) {
  const TStoredObject object = ParseStoredDescription(text);
  Name = object.name;
  for (const auto& p : object.properties) {
    const std::string& n = p.name;
    // Each known property is read with the stored type it must have; any name not listed here goes
    // to UnknownProperty.
    if (n == "Width") Width = StoredInteger(object, p);
    else if (n == "Height") Height = StoredInteger(object, p);
    else if (n == "RenderInvisibleControls") RenderInvisibleControls = StoredBoolean(object, p);
    else if (n == "AllowPageAccess") AllowPageAccess = StoredBoolean(object, p);
    else if (n == "ConnectionMode") ConnectionMode = StoredIdentifier(object, p);
    else if (n == "Background.Fixed") BackgroundFixed = StoredBoolean(object, p);
    else if (n == "HandleTabs") HandleTabs = StoredBoolean(object, p);
    else if (n == "LeftToRight") LeftToRight = StoredBoolean(object, p);
    else if (n == "LockUntilLoaded") LockUntilLoaded = StoredBoolean(object, p);
    else if (n == "LockOnSubmit") LockOnSubmit = StoredBoolean(object, p);
    else if (n == "ShowHint") ShowHint = StoredBoolean(object, p);
    else if (n == "XPTheme") XPTheme = StoredBoolean(object, p);
    // Designer-only settings.
    else if (n == "DesignLeft" || n == "DesignTop" || n == "Left" || n == "Top" ||
             n == "OldCreateOrder")
      continue;
    else UnknownProperty(object, p);
  }
  // The check runs after every property has been read, so the order of Width and Height in the
  // description does not matter.
  if (Width < 0 || Height < 0) throw EReadError("Error reading " + Name + ": negative size");
}

std::string TIWAppForm::Render(std::string_view title) const {
  std::string page;
  page.reserve(1024);
  page += "<!DOCTYPE html>\n<html lang=\"en\" dir=\"";
  page += LeftToRight ? "ltr" : "rtl";
  page += "\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  page += HtmlEscape(title);
  page += "</title>\n<style>\nbody{margin:0;";
  if (BackgroundFixed) page += "background-attachment:fixed;";
  page += "}\n#" + HtmlEscape(Name) + "{position:relative;width:" + std::to_string(Width) +
          "px;height:" + std::to_string(Height) + "px;margin:0;padding:0;border:0}\n";
  if (LockUntilLoaded) page += "body.locked{pointer-events:none;opacity:.6}\n";
  page += "</style>\n</head>\n<body";
  // The locked class dims the page and blocks pointer input until onload removes it; LockOnSubmit
  // adds the class back when the form is posted.
  if (LockUntilLoaded) page += " class=\"locked\" onload=\"this.classList.remove('locked')\"";
  page += ">\n<form id=\"" + HtmlEscape(Name) + "\" method=\"post\" action=\"/\"";
  if (LockOnSubmit) page += " onsubmit=\"document.body.classList.add('locked')\"";
  page += "></form>\n</body>\n</html>\n";
  return page;
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace platform
