// Walks wxhost's command-line arguments for the parsers of its commands.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "host/cli/Options.h"

namespace host {

// Walks the arguments; an option's value is either the next argument or follows '='.
class ArgumentReader {
 public:
  explicit ArgumentReader(std::span<const std::string> arguments) : arguments_(arguments) {}

  bool Done() const { return next_ >= arguments_.size(); }

  // The next argument; for "--name=value" the name part, keeping the value for Value().
  std::string Next() {
    std::string argument = arguments_[next_++];
    inlineValue_.reset();
    if (argument.starts_with("--")) {
      if (const std::size_t eq = argument.find('='); eq != std::string::npos) {
        inlineValue_ = argument.substr(eq + 1);
        argument.resize(eq);
      }
    }
    return argument;
  }

  std::string Value(const std::string& option) {
    if (inlineValue_) {
      std::string value = std::move(*inlineValue_);
      inlineValue_.reset();
      return value;
    }
    if (Done()) throw UsageError("option " + option + " needs a value");
    return arguments_[next_++];
  }

  void NoValue(const std::string& option) const {
    if (inlineValue_) throw UsageError("option " + option + " takes no value");
  }

 private:
  std::span<const std::string> arguments_;
  std::size_t next_ = 0;
  std::optional<std::string> inlineValue_;
};

}  // namespace host
