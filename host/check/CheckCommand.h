// `wxhost check URL`: checks an interface address as the messaging platform does when its console
// saves it, and says what would fail.
#pragma once

#include "host/check/CheckOptions.h"

namespace host {

// 0 when the platform's check would pass, 1 when not.
int RunCheckCommand(const CheckOptions& options);

}  // namespace host
