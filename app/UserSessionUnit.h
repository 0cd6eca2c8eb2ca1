// The per-session data object of the application. It holds nothing yet; it is where state that
// lives as long as a session belongs.
#pragma once

#include "platform/UserSessionBase.h"

namespace app {

class TIWUserSession : public platform::TIWUserSessionBase {
 public:
  using TIWUserSessionBase::TIWUserSessionBase;
};

}  // namespace app
