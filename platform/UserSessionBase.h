// Base of the per-session data object that an application attaches to each session.
#pragma once

namespace rtl {
class TComponent;
}

namespace platform {

class TIWApplication;

class TIWUserSessionBase {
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
