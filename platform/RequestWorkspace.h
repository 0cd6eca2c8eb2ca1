// What serving a request needs, kept from one request to the next where a thread may keep it.
#pragma once

#include <string>

#include "platform/Browsers.h"
#include "platform/HttpReply.h"
#include "platform/HttpRequest.h"
#include "rtl/Classes.h"

namespace platform {

// One request, its reply and what serving it needs. On POSIX systems a thread keeps one for
// request after request (PerThread.h), so that each reuses the memory of the one before; on
// Windows a thread keeps nothing, and each request has a workspace of its own.
struct TRequestWorkspace {
  THttpRequest request;
  THttpReply reply;
  std::string path;         // the decoded URL path
  std::string sessionId;    // the session cookie's value, as the session store looks it up
  rtl::String pathname;     // the file path handed to the handler
  rtl::TStringList params;  // the handler's parameters
  TUserAgentMemory userAgents;  // the class of the user agent last served
};

}  // namespace platform
