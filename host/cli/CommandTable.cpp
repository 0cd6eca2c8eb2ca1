#include "host/cli/CommandTable.h"

#include "host/cli/ArgumentReader.h"

namespace host {
namespace {

const OptionEntry* FindOption(std::span<const OptionEntry> options, std::string_view name) {
  if (name == "-h") name = "--help";  // the one short spelling
  for (const OptionEntry& entry : options)
    if (entry.name == name) return &entry;
  return nullptr;
}

std::string Label(const OptionEntry& entry) {
  std::string label(entry.name);
  if (!entry.valueName.empty()) {
    label += ' ';
    label += entry.valueName;
  }
  return label;
}

}  // namespace

namespace {

bool OfferedHere(Availability availability) {
#ifdef _WIN32
  return availability != Availability::UnixSocketSystems;
#else
  return availability != Availability::Windows;
#endif
}

}  // namespace

bool Offered(const OptionEntry& entry) { return OfferedHere(entry.availability); }
bool Offered(const CommandEntry& entry) { return OfferedHere(entry.availability); }

std::size_t WordsOf(const CommandEntry& command, std::span<const std::string> arguments) {
  std::size_t count = 0;
  std::string_view rest = command.word;
  while (!rest.empty()) {
    const std::size_t space = rest.find(' ');
    if (count >= arguments.size() || arguments[count] != rest.substr(0, space)) return 0;
    ++count;
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  }
  return count;
}

void ReadCommandLine(const CommandEntry& command, std::span<const std::string> arguments,
                     CommandLine& line) {
  const std::string word(command.word);
  ArgumentReader reader(arguments);
  Seen seen;
  while (!reader.Done()) {
    const std::string argument = reader.Next();
    if (!argument.starts_with("-")) {
      if (command.argumentName.empty()) throw UsageError("unexpected argument: " + argument);
      if (seen.argument)
        throw UsageError(word + " takes one " + std::string(command.argumentName) +
                         ", got a second one: " + argument);
      command.setArgument(argument, argument, line, seen);
      seen.argument = true;
      continue;
    }
    const OptionEntry* entry = FindOption(command.options, argument);
    if (entry == nullptr) entry = FindOption(command.servingOptions, argument);
    if (entry == nullptr)
      throw UsageError(word.empty() ? "unknown option: " + argument
                                    : "unknown option for " + word + ": " + argument);
    if (!Offered(*entry))
      throw UsageError("option " + argument + " is not available on this system");
    std::string value;
    if (entry->valueName.empty())
      reader.NoValue(argument);
    else
      value = reader.Value(argument);
    entry->set(argument, value, line, seen);
    line.given.push_back({std::string(entry->name),
                          entry->valueName.empty() ? std::nullopt : std::optional(value),
                          entry->valueKind == ValueKind::Path});
    if (line.command != command.command) return;  // --help, --version
  }
  if (!command.argumentName.empty() && !seen.argument)
    throw UsageError(std::string(command.missingArgument));
  if (command.finish != nullptr) command.finish(line, seen);
}

std::string HelpEntry(std::string_view label, const std::string& text, std::size_t column) {
  std::string entry = "  ";
  entry += label;
  if (entry.size() + 2 > column) {
    entry += '\n';
    entry.append(column, ' ');
  } else {
    entry.append(column - entry.size(), ' ');
  }
  for (const char c : text) {
    entry += c;
    if (c == '\n') entry.append(column, ' ');
  }
  entry += '\n';
  return entry;
}

std::string OptionsHelp(std::span<const OptionEntry> options, HelpSection section,
                        std::size_t column, unsigned defaultThreads) {
  std::string help;
  for (const OptionEntry& entry : options)
    if (entry.section == section && entry.help != nullptr && Offered(entry))
      help += HelpEntry(Label(entry), entry.help(defaultThreads), column);
  return help;
}

std::string UsageEntry(const CommandEntry& command, std::size_t column, unsigned defaultThreads) {
  std::string usage = "wxhost";
  for (const std::string_view part : {command.word, command.argumentName}) {
    if (part.empty()) continue;
    usage += ' ';
    usage += part;
  }
  if (command.word.empty()) {
    usage += " [options]";
  } else {
    for (const OptionEntry& entry : command.options)
      if (entry.name != "--help" && Offered(entry)) usage.append(" [").append(Label(entry)) += ']';
    if (!command.servingOptions.empty()) usage += " [options]";
  }
  return HelpEntry(usage, command.summary(defaultThreads), column);
}

std::string CommandHelp(const CommandEntry& command, std::size_t usageColumn,
                        std::size_t optionsColumn, unsigned defaultThreads) {
  std::string help = "Usage:\n" + UsageEntry(command, usageColumn, defaultThreads) + "\nOptions:\n" +
                     OptionsHelp(command.options, HelpSection::Options, optionsColumn, defaultThreads);
  if (!command.servingOptions.empty())
    help += "  and the options of serving, which wxhost --help lists\n";
  help += "\nExit status: ";
  help += command.exitStatus;
  help += "\n";
  if (!command.examples.empty()) {
    help += "\nExamples:\n";
    help += command.examples;
  }
  return help;
}

}  // namespace host
