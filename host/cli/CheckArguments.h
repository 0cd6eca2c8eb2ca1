// Reads the arguments of `wxhost check` that follow the word "check".
#pragma once

#include "host/cli/ArgumentReader.h"
#include "host/check/CheckOptions.h"

namespace host {

// Fills `options`; false when --help was asked for. Throws UsageError.
bool ParseCheckArguments(ArgumentReader& reader, CheckOptions& options);

}  // namespace host
