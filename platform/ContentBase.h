// Base of the content handlers: objects that answer requests for a registered document.
#pragma once

#include "platform/Application.h"
#include "platform/HttpReply.h"
#include "platform/HttpRequest.h"
#include "rtl/Classes.h"

namespace platform {

class TContentBase {
 public:
  TContentBase() = default;
  virtual ~TContentBase() = default;
  TContentBase(const TContentBase&) = delete;
  TContentBase& operator=(const TContentBase&) = delete;

  // Answers one request. The handler interface has it return true when the request is fully
  // answered; this platform sends the reply as the handler left it either way and does not
  // consult the result.
  virtual bool Execute(THttpRequest& aRequest, THttpReply& aReply, const rtl::String& aPathname,
                       TIWApplication& aSession, rtl::TStrings& aParams) = 0;
  // Part of the handler interface, for platforms that ask a handler to check access before it
  // runs. This platform never calls it: a handler that needs a check makes it in Execute.
  virtual bool RequestAuth(THttpRequest& /*aRequest*/, THttpReply& /*aReply*/) { return true; }

  // Execute, as the platform calls it; its result is Execute's.
  bool DoExecute(THttpRequest& aRequest, THttpReply& aReply, const rtl::String& aPathname,
                 TIWApplication& aSession, rtl::TStrings& aParams) {
    return Execute(aRequest, aReply, aPathname, aSession, aParams);
  }

  // With FileMustExist the platform answers 404 unless a file stands behind the document.
  bool FileMustExist = true;
  // The handler may open a session for a request that carries none.
  bool CanStartSession = false;
  // A newly opened session first goes through the platform's session-start step.
  bool RequiresSessionStart = true;
  // The document the registry keeps this handler under, set when it is registered; for the
  // handler's own use; the platform finds handlers by its registry, not by this.
  std::string Path;
};

}  // namespace platform
