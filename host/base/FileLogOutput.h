// The log file (--log-file) as an output of the carried lines.
#pragma once

#include <filesystem>
#include <memory>

#include "host/base/LogOutput.h"

namespace host {

// Opens the file at once, to append to it; throws LogFileError (RotatingLogFile.h).
std::unique_ptr<LogOutput> MakeFileLogOutput(const std::filesystem::path& path,
                                             std::uint64_t maxBytes, unsigned keptGenerations);

}  // namespace host
