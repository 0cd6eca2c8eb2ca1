/*
 * Makes TIWForm1 the start page by giving the platform a factory that builds one form per session.
 */
#include "app/uMain.h"

extern const char kIWForm1Description[];

namespace app {

void TIWForm1::SetAsMainForm() {
  TIWAppForm::SetAsMainForm(
      {[](platform::TIWApplication& session) -> std::unique_ptr<platform::TIWAppForm> {
         return std::make_unique<TIWForm1>(session);
       },
       kIWForm1Description});
}

namespace uMainUnit {
// Registration only, so the form is built later, when a session needs one.
void Initialization() { TIWForm1::SetAsMainForm(); }
}  // namespace uMainUnit

}  // namespace app
