// The form-content parser that reads URL-decoded form fields as UTF-8, registered with the
// web-broker layer when the module loads.
#pragma once

#include <memory>

#include "rtl/Classes.h"
#include "rtl/HTTPApp.h"

namespace web {

// Splits a body of the form name=value&name=value into one line per field, URL-decodes each
// field and reads the bytes as UTF-8.
class TUTF8ContentParser : public rtl::TContentParser {
 public:
  explicit TUTF8ContentParser(rtl::TWebRequest& webRequest);
  ~TUTF8ContentParser() override;

  // Parses the body on the first call only. A decoding error propagates; the lines added
  // before it stay, and later calls return that partial list without parsing again.
  rtl::TStrings& GetContentFields() override;

  // Takes every request.
  static bool CanParse(rtl::TWebRequest& webRequest);

  static const rtl::TContentParserClass ClassInfo;

 private:
  std::unique_ptr<rtl::TStringList> FContentFields;
};

// Load and unload steps of this unit, run by the module in its fixed unit order.
namespace UTF8ContentParserUnit {
void Initialization();
void Finalization();
}  // namespace UTF8ContentParserUnit

}  // namespace web
