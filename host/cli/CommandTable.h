// The mechanism behind wxhost's command line: each command is a table of its options (name, the
// name of its value, the setter of its field, its help text), and one reader and one help renderer
// serve every table, so that no option can be read without being documented or the other way round.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "host/cli/Options.h"

namespace host {

// What the reading of one command line has seen, for the checks that span several options.
struct Seen {
  bool tcp = false;       // --bind or --port
  bool argument = false;  // the command's argument (its URL)
};

// Sets the field of an option, or of the command's argument, from its value (empty for an option
// without one); throws UsageError naming the option.
using Setter = void (*)(const std::string& option, const std::string& value, CommandLine& line,
                        Seen& seen);
// An option's help text; its lines are joined with '\n' and indented by the renderer.
using OptionHelp = std::string (*)(unsigned defaultThreads);

enum class HelpSection { Options, Limits };

// Where an option or a command is offered: Windows has no Unix-domain sockets, so their options
// are refused there and left out of its help; services are Windows's alone.
enum class Availability { Everywhere, UnixSocketSystems, Windows };

// What an option's value is: a path is made absolute where it is passed on to a service.
enum class ValueKind { Text, Path };

struct OptionEntry {
  std::string_view name;
  std::string_view valueName;  // empty: the option takes no value
  HelpSection section;
  Setter set;
  OptionHelp help;  // nullptr: described with another option
  Availability availability = Availability::Everywhere;
  ValueKind valueKind = ValueKind::Text;
};

struct CommandEntry {
  Command command;
  std::string_view word;          // what follows "wxhost", words apart by a space; empty for serving
  std::string_view argumentName;  // the one argument that is not an option; empty: none
  Setter setArgument;
  std::string_view missingArgument;  // the message when the argument is missing
  std::span<const OptionEntry> options;
  void (*finish)(CommandLine& line, const Seen& seen);  // checks across options; may be nullptr
  OptionHelp summary;  // the command's description in the help's usage section
  // What its exit status means and how it is used, for its own help (`wxhost check --help`);
  // serving has these in the server's help.
  std::string_view exitStatus;
  std::string_view examples;
  // The serving options, taken too by a command that runs the server (`service install`);
  // described once, with serving.
  std::span<const OptionEntry> servingOptions = {};
  Availability availability = Availability::Everywhere;
};

// Whether this build offers the option, the command.
bool Offered(const OptionEntry& entry);
bool Offered(const CommandEntry& entry);

// How many of the leading arguments are the command's words: all of them, or 0.
std::size_t WordsOf(const CommandEntry& command, std::span<const std::string> arguments);

// Reads the arguments that follow the command's words into `line`, whose fields hold the
// defaults, and records each option in `line.given`. Stops at --help or --version. Throws
// UsageError.
void ReadCommandLine(const CommandEntry& command, std::span<const std::string> arguments,
                     CommandLine& line);

// "  LABEL" and the text from `column`, on the next line when the label does not leave room; the
// text's further lines are indented to the column.
std::string HelpEntry(std::string_view label, const std::string& text, std::size_t column);

// The help of the offered options of `section`, in the table's order.
std::string OptionsHelp(std::span<const OptionEntry> options, HelpSection section,
                        std::size_t column, unsigned defaultThreads);

// "wxhost check URL [--token-file FILE] ..." and the summary from `column`.
std::string UsageEntry(const CommandEntry& command, std::size_t column, unsigned defaultThreads);

// The help of one command of words: its usage, its options from `optionsColumn`, its exit status
// and examples; a command that takes the serving options too refers to the server's help for them.
std::string CommandHelp(const CommandEntry& command, std::size_t usageColumn,
                        std::size_t optionsColumn, unsigned defaultThreads);

}  // namespace host
