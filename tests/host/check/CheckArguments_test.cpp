/*
 * Tests how the arguments of the check command are read into CommandLine.check, which command
 * lines throw UsageError, and what the help text says about the command.
 */
#include "host/cli/Options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using host::Command;
using host::UsageError;

host::CommandLine Parse(std::vector<std::string> arguments) {
  return host::ParseCommandLine(arguments, 2);
}

TEST(CheckArguments, ReadsTheAddressAndEveryOption) {
  // The host is lowercased into url.host while url.text keeps the address as typed. Options may
  // stand before or after the URL and take their value either as the next argument or after =.
  const auto line = Parse({"check", "https://Your.Host/wxapi.php", "--module", "/m/wxmodule.so",
                           "--ca-file=/etc/ca.pem", "--any-port"});
  EXPECT_EQ(line.command, Command::Check);
  EXPECT_EQ(line.check.url.host, "your.host");
  EXPECT_EQ(line.check.url.text, "https://Your.Host/wxapi.php");
  EXPECT_EQ(line.check.module, std::filesystem::path("/m/wxmodule.so"));
  EXPECT_EQ(line.check.caFile, std::filesystem::path("/etc/ca.pem"));
  EXPECT_FALSE(line.check.tokenFile.has_value());
  EXPECT_TRUE(line.check.anyPort);

  const auto defaults = Parse({"check", "--token-file", "/t", "http://h/"});
  EXPECT_EQ(defaults.check.tokenFile, std::filesystem::path("/t"));
  EXPECT_FALSE(defaults.check.module.has_value());
  EXPECT_FALSE(defaults.check.caFile.has_value());
  EXPECT_FALSE(defaults.check.anyPort);
  // An address that cannot be called is for the check to report, not a wrong command line.
  EXPECT_EQ(Parse({"check", "ftp://h/"}).command, Command::Check);
  EXPECT_EQ(Parse({"check", "http://h:8080/"}).command, Command::Check);
  EXPECT_EQ(Parse({"check", "--help"}).command, Command::Help);
}

TEST(CheckArguments, WrongCommandLinesAreUsageErrors) {
  // Refused: no URL, two URLs, an unknown option, a value given to the flag --any-port, an option
  // without its value, and --module together with --token-file.
  const std::vector<std::vector<std::string>> cases = {
      {"check"},
      {"check", "--any-port"},
      {"check", "https://a/", "https://b/"},
      {"check", "https://a/", "--port", "80"},
      {"check", "https://a/", "--any-port=yes"},
      {"check", "https://a/", "--module"},
      {"check", "https://a/", "--module", "/m", "--token-file", "/t"},
      {"check", "a/wxapi.php"},
      {"check", "https://a:99999/"},
  };
  for (const auto& arguments : cases) {
    std::string joined;
    for (const auto& argument : arguments) joined += argument + " ";
    // The joined arguments name the failing case.
    SCOPED_TRACE(joined);
    EXPECT_THROW(Parse(arguments), UsageError);
  }
}

TEST(CheckArguments, TheHelpDescribesTheCommand) {
  // The help must name the command, its options, the time limit and an example call.
  const std::string help = host::HelpText(2);
  for (const char* part : {"wxhost check URL", "--token-file FILE", "--ca-file FILE", "--any-port",
                           "within 5 s", "wxhost check https://your.host/wxapi.php"})
    EXPECT_NE(help.find(part), std::string::npos) << part;
}

}  // namespace
