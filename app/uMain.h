// The main form: the empty page shown at the application's start address.
#pragma once

#include "platform/AppForm.h"

namespace app {

class TIWForm1 : public platform::TIWAppForm {
 public:
  using TIWAppForm::TIWAppForm;
  // Makes this form the page of the start address.
  static void SetAsMainForm();
};

namespace uMainUnit {
void Initialization();
}

}  // namespace app
