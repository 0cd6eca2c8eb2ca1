// The base of wxhost's own errors: a standard exception, so that the host needs nothing of the
// module's run-time library. Catching Error catches what the host itself reports, and leaves the
// standard library's and Boost's own exceptions to their handlers.
#pragma once

#include <stdexcept>

namespace host {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace host
