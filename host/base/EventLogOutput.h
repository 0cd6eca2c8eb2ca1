// The Windows Event Log as an output of the carried lines: each line an event of the source given
// (registered by `wxhost service install`), its level the event's type, its text the event's
// message through the one message of wxhost's message table ("%1").
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/base/LogOutput.h"

namespace host {

// Windows only. Throws Error when the source cannot be opened.
std::unique_ptr<LogOutput> MakeEventLogOutput(const std::string& source);

// Writes one message straight to the Event Log, for a failure before any output exists (a
// service's command line that cannot be read). Windows only; a failure is ignored.
void ReportToEventLog(const std::string& source, Level level, std::string_view message);

}  // namespace host
