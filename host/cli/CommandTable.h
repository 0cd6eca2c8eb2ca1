// The mechanism behind wxhost's command line: each command is a table of its options, one row an
// option (its name, the name of its value, its section, what it sets, its help text), and one
// reader and one help renderer serve every table, so that no option can be read without being
// documented or the other way round. Help texts are written as one paragraph each and wrapped
// here; a name in braces ("{port}") stands for a default that the command line fills in.
#pragma once

#include <cstddef>
#include <map>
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

// One option as given, for the setter of its field.
struct GivenValue {
  const std::string& option;  // as spelled on the command line
  const std::string& value;   // empty for an option without one
  CommandLine& line;
  Seen& seen;
};

// Sets the field of an option, or of the command's argument, from its value; throws UsageError
// naming the option.
using Setter = void (*)(const GivenValue& given);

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
  std::string_view help;  // empty: described with another option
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
  std::string_view summary;  // the command's description in the help's usage section
  // What its exit status means and how it is used, for its own help (`wxhost check --help`);
  // serving has these in the server's help. Examples are lines as they are.
  std::string_view exitStatus;
  std::string_view examples;
  // The serving options, taken too by a command that runs the server (`service install`);
  // described once, with serving.
  std::span<const OptionEntry> servingOptions = {};
  Availability availability = Availability::Everywhere;
};

// The values of the names in braces in help texts.
using HelpValues = std::map<std::string, std::string, std::less<>>;

// The widest line of the help, and where the texts of each part start.
inline constexpr std::size_t kHelpWidth = 89;
inline constexpr std::size_t kUsageColumn = 32;
inline constexpr std::size_t kOptionsColumn = 24;
inline constexpr std::size_t kLimitsColumn = 29;
inline constexpr std::size_t kCommandSummaryColumn = 4;  // in a command's own help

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

// `text` with each "{name}" replaced by its value.
std::string Filled(std::string_view text, const HelpValues& values);

// `text` broken between words into lines of at most `width - column` characters (a longer word
// stands alone), every line after the first indented to `column`.
std::string Wrapped(std::string_view text, std::size_t column);

// "  LABEL" and the text from `column`, on the next line when the label does not leave room.
std::string HelpEntry(std::string_view label, std::string_view text, std::size_t column);

// The help of the offered options of `section`, in the table's order.
std::string OptionsHelp(std::span<const OptionEntry> options, HelpSection section,
                        std::size_t column, const HelpValues& values);

// "wxhost check URL [--token-file FILE] ..." and the summary from kUsageColumn.
std::string UsageEntry(const CommandEntry& command, const HelpValues& values);

// The help of one command of words: its usage and summary, its options, its exit status and
// examples; a command that takes the serving options too refers to the server's help for them.
std::string CommandHelp(const CommandEntry& command, const HelpValues& values);

}  // namespace host
