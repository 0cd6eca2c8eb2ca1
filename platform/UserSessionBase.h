// Base of the per-session data object that an application attaches to each session.
#pragma once

namespace rtl {
class TComponent;
}

#include "platform/PerThread.h"

namespace platform {

class TIWApplication;

// Every new session is given one, so its memory is recycled per thread.
class TIWUserSessionBase : public perthread::Recycled {
 public:
  // AOwner may be null: the session, not an owner component, frees the object.
  TIWUserSessionBase(rtl::TComponent* AOwner, TIWApplication& ASession)
      : owner_(AOwner), session_(ASession) {}
  virtual ~TIWUserSessionBase() = default;
  TIWUserSessionBase(const TIWUserSessionBase&) = delete;
  TIWUserSessionBase& operator=(const TIWUserSessionBase&) = delete;

  rtl::TComponent* Owner() const { return owner_; }
  TIWApplication& Session() const { return session_; }

 private:
  rtl::TComponent* owner_;
  TIWApplication& session_;
};

}  // namespace platform
