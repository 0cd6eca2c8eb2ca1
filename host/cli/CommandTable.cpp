/*
 * Reads a command's arguments against its option rows and renders the help from those same rows.
 * ReadCommandLine walks the arguments with an ArgumentReader and looks each option up in the
 * command's own rows, then in the serving rows. The row's setter fills the CommandLine, and the
 * option is recorded in line.given. The help functions replace "{name}" with Filled, break text
 * into lines with Wrapped, and align label and text at the header's columns with HelpEntry.
 */
#include "host/cli/CommandTable.h"

#include "host/cli/ArgumentReader.h"

namespace host {
namespace {

const OptionEntry* FindOption(std::span<const OptionEntry> options, std::string_view name) {
  // "-h" is mapped before the search, so a table needs only a "--help" row; no other short form is
  // recognised.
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

// On Windows only UnixSocketSystems rows are hidden, elsewhere only Windows rows; Everywhere
// passes on both.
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

// Example: word "service install" with arguments {"service", "install", "--name", "x"} matches
// both parts and returns 2, while {"service"} runs out of arguments at "install" and returns 0.
// Serving's empty word never enters the loop and gives 0, so serving is reached only as
// FindCommand's fallback.
std::size_t WordsOf(const CommandEntry& command, std::span<const std::string> arguments) {
  std::size_t count = 0;
  std::string_view rest = command.word;
  while (!rest.empty()) {
    const std::size_t space = rest.find(' ');
    // substr(0, npos) takes the rest when no space remains, so the last part is compared whole.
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
    // A word that does not start with '-' is the command's argument. A lone "-" starts with '-'
    // and so is looked up, and refused, as an option.
    if (!argument.starts_with("-")) {
      if (command.argumentName.empty()) throw UsageError("unexpected argument: " + argument);
      if (seen.argument)
        throw UsageError(word + " takes one " + std::string(command.argumentName) +
                         ", got a second one: " + argument);
      command.setArgument({argument, argument, line, seen});
      seen.argument = true;
      continue;
    }
    const OptionEntry* entry = FindOption(command.options, argument);
    // The command's own rows are searched first, so for service install its own --help row wins
    // over serving's.
    if (entry == nullptr) entry = FindOption(command.servingOptions, argument);
    if (entry == nullptr)
      throw UsageError(word.empty() ? "unknown option: " + argument
                                    : "unknown option for " + word + ": " + argument);
    // A row that is not offered is still found, so the message says "not available on this system"
    // rather than "unknown option".
    if (!Offered(*entry))
      throw UsageError("option " + argument + " is not available on this system");
    std::string value;
    if (entry->valueName.empty())
      reader.NoValue(argument);
    else
      value = reader.Value(argument);
    // The setter runs before the push, so a value it rejects with UsageError never reaches
    // line.given.
    entry->set({argument, value, line, seen});
    line.given.push_back({std::string(entry->name),
                          entry->valueName.empty() ? std::nullopt : std::optional(value),
                          entry->valueKind == ValueKind::Path});
    // A setter such as Run<Command::Help> changes line.command. Reading then stops and skips the
    // remaining arguments, the missing-argument check and finish, so "check --help" succeeds
    // without a URL.
    if (line.command != command.command) return;  // --help, --version
  }
  if (!command.argumentName.empty() && !seen.argument)
    throw UsageError(std::string(command.missingArgument));
  if (command.finish != nullptr) command.finish(line, seen);
}

// Example: "default: {port}" with {port: "8888"} gives "default: 8888". An unknown "{x}" is kept
// as written, and text after a '{' with no later '}' is copied unchanged.
std::string Filled(std::string_view text, const HelpValues& values) {
  std::string filled;
  while (!text.empty()) {
    const std::size_t open = text.find('{');
    // When no '{' is found, find('}', npos) also returns npos, so both missing cases reach the
    // break.
    const std::size_t close = text.find('}', open);
    if (open == std::string_view::npos || close == std::string_view::npos) break;
    filled += text.substr(0, open);
    const auto value = values.find(text.substr(open + 1, close - open - 1));
    filled +=
        value != values.end() ? value->second : std::string(text.substr(open, close - open + 1));
    text.remove_prefix(close + 1);
  }
  filled += text;
  return filled;
}

// Words are split at single spaces, and the empty words left by runs of spaces are skipped, so
// spaces collapse to one. Example: with column 24, room is 65. A line of 60 characters takes a
// 4-character word (60 + 1 + 4 = 65) but moves a 5-character one to the next line.
std::string Wrapped(std::string_view text, std::size_t column) {
  const std::size_t room = kHelpWidth - column;
  std::string wrapped;
  std::size_t lineLength = 0;
  while (!text.empty()) {
    const std::size_t end = text.find(' ');
    const std::string_view word = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (word.empty()) continue;
    // The lineLength > 0 test lets a word longer than room start a line of its own instead of
    // leaving an empty line before it.
    if (lineLength > 0 && lineLength + 1 + word.size() > room) {
      wrapped += '\n';
      wrapped.append(column, ' ');
      lineLength = 0;
    } else if (lineLength > 0) {
      wrapped += ' ';
      ++lineLength;
    }
    wrapped += word;
    lineLength += word.size();
  }
  return wrapped;
}

std::string HelpEntry(std::string_view label, std::string_view text, std::size_t column) {
  std::string entry = "  ";
  entry += label;
  // Two spaces must separate label and text. Example at column 24: "  --max-connections N" is 21
  // characters, 21 + 2 = 23 fits, and 3 spaces pad it to 24. A 23-character entry moves its text
  // to the next line.
  if (entry.size() + 2 > column) {
    entry += '\n';
    entry.append(column, ' ');
  } else {
    entry.append(column - entry.size(), ' ');
  }
  return entry + Wrapped(text, column) + '\n';
}

std::string OptionsHelp(std::span<const OptionEntry> options, HelpSection section,
                        std::size_t column, const HelpValues& values) {
  std::string help;
  // Rows with empty help are skipped; their option is described inside another row's text, such as
  // --socket-mode within --listen.
  for (const OptionEntry& entry : options)
    if (entry.section == section && !entry.help.empty() && Offered(entry))
      help += HelpEntry(Label(entry), Filled(entry.help, values), column);
  return help;
}

namespace {

// "wxhost check URL [--token-file FILE] ...".
std::string UsageLine(const CommandEntry& command) {
  std::string usage = "wxhost";
  for (const std::string_view part : {command.word, command.argumentName}) {
    if (part.empty()) continue;
    usage += ' ';
    usage += part;
  }
  // Serving's word is empty, so its line is "wxhost [options]". Other commands list each offered
  // row of their own table except --help, and end with " [options]" when they also take the
  // serving options.
  if (command.word.empty()) {
    usage += " [options]";
  } else {
    for (const OptionEntry& entry : command.options)
      if (entry.name != "--help" && Offered(entry)) usage.append(" [").append(Label(entry)) += ']';
    if (!command.servingOptions.empty()) usage += " [options]";
  }
  return usage;
}

}  // namespace

std::string UsageEntry(const CommandEntry& command, const HelpValues& values) {
  return HelpEntry(UsageLine(command), Filled(command.summary, values), kUsageColumn);
}

// Only the HelpSection::Options rows of the command's own table are listed. The serving options
// are referred to with a note rather than repeated.
std::string CommandHelp(const CommandEntry& command, const HelpValues& values) {
  // The usage line is longer than any column: the summary goes below it, with the room of the
  // whole width.
  std::string help =
      "Usage:\n  " + UsageLine(command) + "\n" + std::string(kCommandSummaryColumn, ' ') +
      Wrapped(Filled(command.summary, values), kCommandSummaryColumn) + "\n\nOptions:\n" +
      OptionsHelp(command.options, HelpSection::Options, kOptionsColumn, values);
  if (!command.servingOptions.empty())
    help += "  and the options of serving, which wxhost --help lists\n";
  // Appended piece by piece: GCC 12 takes a literal before a temporary string for an
  // overlapping copy (-Wrestrict).
  std::string exitStatus = "Exit status: ";
  exitStatus += Filled(command.exitStatus, values);
  help += '\n';
  // Column 0 gives the exit-status text the whole kHelpWidth.
  help += Wrapped(exitStatus, 0);
  help += '\n';
  // Examples are appended verbatim; each line already carries its indentation and newline.
  if (!command.examples.empty()) {
    help += "\nExamples:\n";
    help += command.examples;
  }
  return help;
}

}  // namespace host
