// The command line a service is registered with: the program reads back exactly the arguments
// given, and paths do not depend on the folder the service starts in.
#include "host/service/ServiceCommandLine.h"

#include <gtest/gtest.h>

#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include "host/base/Limits.h"
#include "host/base/PathText.h"

namespace {

using host::QuoteArgument;

struct QuoteCase {
  const char* argument;
  const char* quoted;
};
// The rules of CommandLineToArgvW and of the C library's reader: backslashes are literal except
// before a quote, where 2n of them stand for n and 2n+1 for n and a quote.
const QuoteCase kQuoteCases[] = {
    {"8881", "8881"},
    {"C:\\wx\\wxmodule.dll", "C:\\wx\\wxmodule.dll"},
    {"", "\"\""},
    {"C:\\Program Files\\wx\\wxmodule.dll", "\"C:\\Program Files\\wx\\wxmodule.dll\""},
    {"C:\\Program Files\\wx\\", "\"C:\\Program Files\\wx\\\\\""},
    {"a\"b", "\"a\\\"b\""},
    {"a\\\"b", "\"a\\\\\\\"b\""},
    {"tab\there", "\"tab\there\""},
    {"trailing\\\\", "trailing\\\\"},
    {"\\\\server\\share\\wx log\\\\", "\"\\\\server\\share\\wx log\\\\\\\\\""},
};

TEST(ServiceCommandLine, ArgumentsAreQuotedToBeReadBackExactly) {
  for (const QuoteCase& c : kQuoteCases) EXPECT_EQ(QuoteArgument(c.argument), c.quoted) << c.argument;
}

#ifdef _WIN32
// The system's own reader reads every quoted argument back as it was.
TEST(ServiceCommandLine, TheSystemReadsTheArgumentsBack) {
  std::string line = "\"C:\\Program Files\\wxhost\\wxhost.exe\"";
  for (const QuoteCase& c : kQuoteCases) line += std::string(" ") + QuoteArgument(c.argument);
  const std::wstring wide(line.begin(), line.end());
  int count = 0;
  LPWSTR* read = CommandLineToArgvW(wide.c_str(), &count);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(static_cast<std::size_t>(count), 1 + std::size(kQuoteCases));
  EXPECT_EQ(std::wstring(read[0]), L"C:\\Program Files\\wxhost\\wxhost.exe");
  for (std::size_t i = 0; i < std::size(kQuoteCases); ++i) {
    const std::string argument = kQuoteCases[i].argument;
    EXPECT_EQ(std::wstring(read[i + 1]), std::wstring(argument.begin(), argument.end()))
        << argument;
  }
  LocalFree(read);
}
#endif

TEST(ServiceCommandLine, RunsTheServiceByNameWithTheOptionsGivenAndAbsolutePaths) {
  const std::filesystem::path folder = std::filesystem::current_path();
  host::ServiceOptions options;
  options.name = "wx-b";
  options.servingOptions = {{"--port", "8882", false},
                            {"--module", "wx dir/wxmodule.dll", true},
                            {"--trusted-proxy", "10.0.0.0/8", false},
                            {"--log-file", "logs/wx.log", true}};
  const std::filesystem::path executable = folder / "wxhost.exe";
  const std::string line = host::ServiceCommandLine(executable, options);
  const std::string module = host::PathText(std::filesystem::absolute("wx dir/wxmodule.dll"));
  const std::string log = host::PathText(std::filesystem::absolute("logs/wx.log"));
  EXPECT_EQ(line, "\"" + host::PathText(executable) + "\" service run --name wx-b --port 8882 " +
                      "--module " + QuoteArgument(module) +
                      " --trusted-proxy 10.0.0.0/8 --log-file " + QuoteArgument(log));
  EXPECT_TRUE(std::filesystem::path(host::PathFromText(log)).is_absolute());
}

TEST(ServiceCommandLine, OptionsWithoutValuesStandAlone) {
  host::ServiceOptions options;
  options.servingOptions = {{"--threads", "2", false}, {"--version", std::nullopt, false}};
  EXPECT_TRUE(host::ServiceCommandLine("/w/wxhost", options)
                  .ends_with("service run --name wxhost --threads 2 --version"));
}

// A registered command line read back: its program, the service's name and its module, or
// nothing for a program that is not a wxhost service.
TEST(ServiceCommandLine, ReadsBackTheServiceAndItsModule) {
  const std::filesystem::path program = std::filesystem::current_path() / "wxhost.exe";
  const std::string programText = host::PathText(program);
  const std::string moduleBeside = host::PathText(
      program.parent_path() / host::PathFromText(std::string(host::kModuleFileName)));
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::pair<std::string, std::string>> read;  // name, module
  };
  const Case cases[] = {
      {{programText, "service", "run", "--name", "wx-a"}, {{"wx-a", moduleBeside}}},
      {{programText, "service", "run", "--name", "wx-b", "--port", "1", "--module", "M:/m.dll"},
       {{"wx-b", "M:/m.dll"}}},
      {{programText, "service", "run", "--name", "wx-c", "--module"}, {{"wx-c", moduleBeside}}},
      {{programText, "service", "run", "--name"}, std::nullopt},
      {{programText, "service", "run", "wx"}, std::nullopt},
      {{programText, "--port", "8888"}, std::nullopt},
      {{"C:/Windows/System32/svchost.exe", "-k", "netsvcs"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto read = host::ReadServiceCommand(c.arguments);
    ASSERT_EQ(read.has_value(), c.read.has_value()) << c.arguments.size();
    if (!read) continue;
    EXPECT_EQ(read->program, program);
    EXPECT_EQ(read->name, c.read->first);
    EXPECT_EQ(host::PathText(read->module), c.read->second);
  }
}

}  // namespace
