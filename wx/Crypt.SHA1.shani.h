// The hardware compression step of Crypt.SHA1, for x86-64 processors with the SHA extensions.
// Internal to the unit: callers go through SHA1Transform.
#pragma once

#include "wx/Crypt.SHA1.h"

namespace wx::sha1_internal {

#if defined(__x86_64__)
inline constexpr bool kShaNiCompiled = true;
// True when the processor has SHA, SSE4.1 and SSSE3.
bool ShaNiSupported();
// Same contract as SHA1Transform; only call it when ShaNiSupported().
void TransformShaNi(TSHA1Context& ctx);
#else
inline constexpr bool kShaNiCompiled = false;
#endif

}  // namespace wx::sha1_internal
