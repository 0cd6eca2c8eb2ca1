// Random picks for the values of verification requests (VerificationRequest.h). Nothing made
// from them is secret (the token they make is a wrong one on purpose), but each request must
// differ from every other, on every system.
#pragma once

#include <cstddef>

namespace host {

// A number from 0 to `count` - 1, each as likely; `count` is at least 1.
std::size_t RandomBelow(std::size_t count);

}  // namespace host
