// Failures reported by the web-application module.
#pragma once

#include "rtl/SysUtils.h"

namespace host {

// The module cannot be used: not a compatible module, or its initialization failed.
class ModuleStartError : public rtl::Exception {
 public:
  using Exception::Exception;
};

// IWHttpExecute answered -1; the message is the module's, for the log only.
class ModuleRequestError : public rtl::Exception {
 public:
  using Exception::Exception;
};

}  // namespace host
