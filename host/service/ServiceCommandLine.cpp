#include "host/service/ServiceCommandLine.h"

#include "host/base/Limits.h"
#include "host/base/PathText.h"

namespace host {

std::string QuoteArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
    return std::string(argument);
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are taken literally except before a quote, where each stands for half of them.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  quoted += '"';
  return quoted;
}

std::string ServiceCommandLine(const std::filesystem::path& executable,
                               const ServiceOptions& options) {
  // The program's own name is read up to its closing quote, without escapes; a path cannot hold
  // a quote. Quoted always, so that a folder with a space never lets the system try a shorter path.
  std::string line = "\"";
  line += PathText(executable);
  line += "\" service run --name ";
  line += QuoteArgument(options.name);
  for (const GivenOption& option : options.servingOptions) {
    line += ' ';
    line += option.name;
    if (!option.value) continue;
    const std::string value =
        option.isPath ? PathText(std::filesystem::absolute(PathFromText(*option.value)))
                      : *option.value;
    line += ' ';
    line += QuoteArgument(value);
  }
  return line;
}

std::optional<ServiceCommand> ReadServiceCommand(std::span<const std::string> arguments) {
  constexpr std::string_view kWords[] = {"service", "run", "--name"};
  if (arguments.size() < 1 + std::size(kWords) + 1) return std::nullopt;
  for (std::size_t i = 0; i < std::size(kWords); ++i)
    if (arguments[1 + i] != kWords[i]) return std::nullopt;
  ServiceCommand command;
  command.program = PathFromText(arguments[0]);
  command.name = arguments[1 + std::size(kWords)];
  command.module = command.program.parent_path() / PathFromText(std::string(kModuleFileName));
  for (std::size_t i = 2 + std::size(kWords); i + 1 < arguments.size(); ++i)
    if (arguments[i] == "--module") command.module = PathFromText(arguments[i + 1]);
  return command;
}

}  // namespace host
