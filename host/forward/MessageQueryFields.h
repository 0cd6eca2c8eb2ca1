// The query of a message POST, as verification reads it: the fields decoded as the module's are,
// the first of each name taken.
#pragma once

#include <string_view>

#include "host/message/MessageVerification.h"

namespace host::forward {

message::MessageQuery MessageQueryOf(std::string_view target);

}  // namespace host::forward
