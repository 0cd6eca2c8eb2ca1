// Where the lines carried off standard error go (StandardErrorRoute): a file, the Windows Event
// Log. Each output is used by the route's one thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "wxlog/LogFormat.h"

namespace host {

using wxlog::Level;

class LogOutput {
 public:
  virtual ~LogOutput() = default;

  // One whole line in the one format (wxlog/LogFormat.h), its line break included.
  virtual void Write(Level level, std::string_view line) = 0;

  // What went wrong since the last call, once per failure, so that the other outputs can say it.
  virtual std::optional<std::string> TakeFailure() { return std::nullopt; }
};

}  // namespace host
