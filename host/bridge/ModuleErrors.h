// Failures reported by the web-application module.
#pragma once

#include "host/base/Error.h"

namespace host {

// The module cannot be used: not a compatible module, or its initialization failed.
class ModuleStartError : public Error {
 public:
  using Error::Error;
};

// IWHttpExecute answered -1; the message is the module's, for the log only.
class ModuleRequestError : public Error {
 public:
  using Error::Error;
};

}  // namespace host
