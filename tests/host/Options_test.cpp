/*
 * Tests host::ParseCommandLine and the help texts: which command and settings each command line
 * yields, which lines raise UsageError and what their messages name, and what each command's help
 * holds and how it is wrapped. Parse fixes the default thread count at 3; HelpText takes such a
 * count too, which is why HelpText(5) is expected to read here 5. The Unix-domain socket options
 * and the service commands are checked separately for each system: Windows refuses the socket
 * options, and other systems refuse the service commands.
 */
#include "host/cli/Options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "host/base/Limits.h"
#include "host/cli/CommandTable.h"

namespace {

using host::Command;
using host::ParseCommandLine;
using host::UsageError;

// The 3 is the thread count used when --threads is absent, as the defaults test reads back.
host::CommandLine Parse(std::vector<std::string> arguments) { return ParseCommandLine(arguments, 3); }

// The help with its wrapped lines joined again, for the phrases it must hold wherever its lines
// break.
std::string Unwrapped(const std::string& help) {
  std::string text;
  // A newline followed by one or more spaces becomes a single space, so a word wrapped onto an
  // indented line joins its neighbour again; a newline not followed by a space, as between
  // paragraphs, is kept.
  for (std::size_t i = 0; i < help.size(); ++i) {
    if (help[i] == '\n' && i + 1 < help.size() && help[i + 1] == ' ') {
      while (i + 1 < help.size() && help[i + 1] == ' ') ++i;
      text += ' ';
    } else {
      text += help[i];
    }
  }
  return text;
}

TEST(Options, DefaultsServeTheModuleBesideTheExecutableOnLoopback) {
  // An empty command line means serving with every default; module stays empty rather than holding
  // a path.
  const auto line = Parse({});
  EXPECT_EQ(line.command, Command::Serve);
  EXPECT_FALSE(line.serve.module.has_value());
  EXPECT_EQ(line.serve.bindAddress, "127.0.0.1");
  EXPECT_EQ(line.serve.port, 8888);
  EXPECT_EQ(line.serve.threads, 3u);
  EXPECT_FALSE(line.serve.accessLog);
  // The limit defaults are 8 KiB of headers, 1 MiB per body, 10000 connections, 256 per client and
  // 64 MiB of bodies in all.
  EXPECT_EQ(line.serve.limits.maxHeaderBytes, 8u * 1024);
  EXPECT_EQ(line.serve.limits.maxBodyBytes, 1024u * 1024);
  EXPECT_EQ(line.serve.limits.maxConnections, 10'000u);
  EXPECT_EQ(line.serve.limits.maxConnectionsPerClient, 256u);
  EXPECT_EQ(line.serve.limits.maxBodyBytesTotal, 64u * 1024 * 1024);
  EXPECT_TRUE(line.serve.listenTcp);
  EXPECT_EQ(line.serve.unixSocket, "");
  EXPECT_FALSE(line.serve.status.has_value());
}

TEST(Options, StatusListensOnLoopbackOrAUnixSocket) {
  struct Case {
    const char* argument;
    const char* address;
    std::uint16_t port;
  };
  for (const Case& c : {Case{"127.0.0.1:9100", "127.0.0.1", 9100}, Case{"127.0.0.2:0", "127.0.0.2", 0},
                        Case{"[::1]:65535", "::1", 65535}}) {
    const auto line = Parse({"--status", c.argument});
    ASSERT_TRUE(line.serve.status.has_value()) << c.argument;
    EXPECT_EQ(line.serve.status->address, c.address);
    EXPECT_EQ(line.serve.status->port, c.port);
    EXPECT_EQ(line.serve.status->unixSocket, "");
    // The public listener is not touched.
    EXPECT_EQ(line.serve.port, 8888);
    EXPECT_TRUE(line.serve.listenTcp);
  }
#ifndef _WIN32
  // The unix: prefix puts the status listener on a socket file while the public listener keeps
  // TCP.
  const auto onSocket = Parse({"--status=unix:/run/wxhost/status.sock"});
  ASSERT_TRUE(onSocket.serve.status.has_value());
  EXPECT_EQ(onSocket.serve.status->unixSocket, "/run/wxhost/status.sock");
  EXPECT_TRUE(onSocket.serve.listenTcp);
#endif
}

TEST(Options, StatusOnAnAddressOtherThanLoopbackIsNamedInTheMessage) {
  // Wildcards and routable addresses of both families are refused, with a message naming loopback
  // and the argument given.
  for (const char* argument : {"0.0.0.0:9100", "192.0.2.1:9100", "[::]:9100", "[2001:db8::1]:80"}) {
    try {
      Parse({"--status", argument});
      ADD_FAILURE() << "no error for " << argument;
    } catch (const UsageError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("loopback"), std::string::npos) << message;
      EXPECT_NE(message.find(argument), std::string::npos) << message;
    }
  }
}

#ifdef _WIN32
TEST(Options, UnixSocketsAreRefusedOnWindows) {
  // Any unix: listener is a usage error on Windows.
  EXPECT_THROW(Parse({"--listen", "unix:a.sock"}), UsageError);
}
#else
TEST(Options, AUnixSocketReplacesThePortUnlessBindOrPortIsGiven) {
  // With only --listen unix:, TCP is turned off; --socket-mode is read as octal, and
  // --trusted-proxy unix trusts Unix-socket peers without trusting any IP address.
  const auto alone = Parse({"--listen", "unix:/run/wxhost/a.sock", "--socket-mode", "0600",
                            "--socket-group=www-data", "--trusted-proxy", "unix"});
  EXPECT_EQ(alone.serve.unixSocket, "/run/wxhost/a.sock");
  EXPECT_FALSE(alone.serve.listenTcp);
  EXPECT_EQ(alone.serve.socketMode, 0600u);
  EXPECT_EQ(alone.serve.socketGroup, "www-data");
  EXPECT_TRUE(alone.serve.trustedProxies.TrustsUnixPeers());
  EXPECT_FALSE(alone.serve.trustedProxies.Contains(boost::asio::ip::make_address("127.0.0.1")));
  // Without --socket-mode the socket gets 0660.
  EXPECT_EQ(Parse({"--listen=unix:a.sock"}).serve.socketMode, 0660u);
  // Giving --port or --bind, before or after --listen, keeps TCP on beside the socket.
  for (const auto& both : {std::vector<std::string>{"--listen", "unix:s", "--port", "81"},
                           std::vector<std::string>{"--bind", "::1", "--listen", "unix:s"}}) {
    const auto line = Parse(both);
    EXPECT_TRUE(line.serve.listenTcp) << both[0];
    EXPECT_EQ(line.serve.unixSocket, "s") << both[0];
  }
  // An address given to --trusted-proxy does not extend trust to Unix peers.
  EXPECT_FALSE(Parse({"--trusted-proxy", "127.0.0.1"}).serve.trustedProxies.TrustsUnixPeers());
}
#endif

TEST(Options, ReadsEveryOptionInBothSpellings) {
  // Options are taken as --name value or --name=value, freely mixed; the timeouts read back in
  // milliseconds.
  const auto line = Parse({"--module", "/m/wxmodule.so", "--bind=0.0.0.0", "--port", "0",
                           "--threads=4", "--access-log", "--max-connections", "7",
                           "--header-timeout-ms=100", "--body-timeout-ms", "200",
                           "--idle-timeout-ms", "300", "--write-timeout-ms", "400",
                           "--shutdown-grace-ms", "500", "--max-connections-per-client=8",
                           "--max-body-bytes-total", "2097152"});
  EXPECT_EQ(line.command, Command::Serve);
  EXPECT_EQ(line.serve.module, std::filesystem::path("/m/wxmodule.so"));
  EXPECT_EQ(line.serve.bindAddress, "0.0.0.0");
  // Port 0 is accepted here, unlike threads or limits of 0, which the wrong-lines test refuses.
  EXPECT_EQ(line.serve.port, 0);
  EXPECT_EQ(line.serve.threads, 4u);
  EXPECT_TRUE(line.serve.accessLog);
  EXPECT_EQ(line.serve.limits.maxConnections, 7u);
  EXPECT_EQ(line.serve.limits.headerTimeout.count(), 100);
  EXPECT_EQ(line.serve.limits.bodyTimeout.count(), 200);
  EXPECT_EQ(line.serve.limits.idleTimeout.count(), 300);
  EXPECT_EQ(line.serve.limits.writeTimeout.count(), 400);
  EXPECT_EQ(line.serve.limits.shutdownGrace.count(), 500);
  EXPECT_EQ(line.serve.limits.maxConnectionsPerClient, 8u);
  EXPECT_EQ(line.serve.limits.maxBodyBytesTotal, 2u * 1024 * 1024);
  EXPECT_EQ(Parse({"--bind", "::1"}).serve.bindAddress, "::1");
  EXPECT_EQ(Parse({"--port", "65535"}).serve.port, 65535);
}

TEST(Options, TrustedProxiesRepeatAndDefaultToNone) {
  // No --trusted-proxy means nobody is trusted.
  EXPECT_TRUE(Parse({}).serve.trustedProxies.Empty());
  // Each repetition adds an address or CIDR range of either family: the /8 trusts all of 10.x.x.x,
  // and the neighbours just outside each entry are checked to stay untrusted.
  const auto line = Parse({"--trusted-proxy", "127.0.0.1", "--trusted-proxy=10.0.0.0/8",
                           "--trusted-proxy", "2001:db8::/32"});
  const auto& trusted = line.serve.trustedProxies;
  for (const char* address : {"127.0.0.1", "10.20.30.40", "2001:db8::5"})
    EXPECT_TRUE(trusted.Contains(boost::asio::ip::make_address(address))) << address;
  for (const char* address : {"127.0.0.2", "11.0.0.1", "2001:db9::5"})
    EXPECT_FALSE(trusted.Contains(boost::asio::ip::make_address(address))) << address;
}

TEST(Options, WrongTrustedProxyIsNamedInTheMessage) {
  // A prefix longer than 32 bits for IPv4 is refused, and the message names both the option and
  // the value.
  try {
    Parse({"--trusted-proxy", "10.0.0.0/99"});
    FAIL() << "no error";
  } catch (const UsageError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("--trusted-proxy"), std::string::npos) << message;
    EXPECT_NE(message.find("10.0.0.0/99"), std::string::npos) << message;
  }
}

TEST(Options, HelpVersionAndSign) {
  EXPECT_EQ(Parse({"--help"}).command, Command::Help);
  EXPECT_EQ(Parse({"-h"}).command, Command::Help);
  // --version decides the command even after serving options.
  EXPECT_EQ(Parse({"--port", "1", "--version"}).command, Command::Version);
  // sign takes its URL as a positional argument, before or after --module.
  const auto sign = Parse({"sign", "http://h/wxapi.php", "--module", "/m/x.so"});
  EXPECT_EQ(sign.command, Command::Sign);
  EXPECT_EQ(sign.sign.url, "http://h/wxapi.php");
  EXPECT_EQ(sign.sign.module, std::filesystem::path("/m/x.so"));
  const auto signFirst = Parse({"sign", "--module=/m/y.so", "http://h/"});
  EXPECT_EQ(signFirst.sign.url, "http://h/");
  EXPECT_EQ(signFirst.sign.module, std::filesystem::path("/m/y.so"));
  // --help after sign gives Help rather than Sign.
  EXPECT_EQ(Parse({"sign", "--help"}).command, Command::Help);
}

// A command's --help is its own: its usage, options and exit status, not the server's options
// and limits; a wrong command line is pointed to the help of its command.
TEST(Options, CommandsHaveTheirOwnShortHelp) {
  const struct {
    std::vector<std::string> arguments;
    Command command;
    std::vector<const char*> named;
  } cases[] = {
      {{"check", "--help"}, Command::Check,
       {"wxhost check URL [--module PATH] [--token-file FILE] [--ca-file FILE] [--any-port]",
        "--token-file FILE", "--any-port", "Exit status: 0 when the platform's check would pass",
        "2 for a wrong command line", "wxhost check https://your.host/wxapi.php"}},
      {{"check", "https://h/wxapi.php", "-h"}, Command::Check, {"wxhost check URL"}},
      {{"sign", "--help"}, Command::Sign,
       {"wxhost sign URL [--module PATH]", "Exit status: 0 when the URL is printed",
        "2 for a wrong command line", "wxhost sign "}},
  };
  for (const auto& c : cases) {
    const auto line = Parse(c.arguments);
    // A command's --help, or -h anywhere on its line, gives Help, with helpOf naming the command
    // whose help is shown.
    ASSERT_EQ(line.command, Command::Help);
    EXPECT_EQ(line.helpOf, c.command);
    // Unwrapped first, since the phrases sought may be broken across lines.
    const std::string help = Unwrapped(host::HelpText(line.helpOf, 2));
    for (const char* text : c.named) EXPECT_NE(help.find(text), std::string::npos) << text;
    // Serving options and the limits section must not appear in a command's own help.
    for (const char* serverOnly : {"--max-connections", "Limits", "--bind", "--threads"})
      EXPECT_EQ(help.find(serverOnly), std::string::npos) << serverOnly;
    const std::string lines = host::HelpText(line.helpOf, 2);
    // Kept under 45 lines, counted on the wrapped text.
    EXPECT_LT(std::count(lines.begin(), lines.end(), '\n'), 45) << lines;
  }
  EXPECT_EQ(Parse({"--help"}).helpOf, Command::Serve);
  // The server's help is the same text whichever overload asks for it.
  EXPECT_EQ(host::HelpText(Command::Serve, 2), host::HelpText(2));

  const struct {
    std::vector<std::string> arguments;
    const char* help;
  } hints[] = {
      {{"check"}, "wxhost check --help"},
      {{"check", "https://h/", "--bogus"}, "wxhost check --help"},
      {{"sign", "a", "b"}, "wxhost sign --help"},
      {{"--bogus"}, "wxhost --help"},
      {{"serve"}, "wxhost --help"},
  };
  // HelpCommandFor picks the help to point to from the arguments alone: a recognised command's own
  // help, otherwise the server's, as for serve, which is no command here.
  for (const auto& h : hints) EXPECT_EQ(host::HelpCommandFor(h.arguments), h.help) << h.help;
}

TEST(Options, WrongCommandLinesAreUsageErrors) {
  const std::vector<std::vector<std::string>> wrong = {
      {"--port", "65536"}, {"--port", "-1"}, {"--port", "8o"}, {"--port", ""}, {"--port"},
      {"--threads", "0"}, {"--threads", "1025"}, {"--bind", "localhost"}, {"--bind", "1.2.3"},
      {"--access-log=1"}, {"--help=x"}, {"--unknown"}, {"serve"}, {"-p", "80"},
      {"--header-timeout-ms", "0"}, {"--max-connections", "0"}, {"sign"},
      {"sign", "a", "b"}, {"sign", "--port", "1", "u"}, {"sign", "u", "--module"},
      {"--trusted-proxy"}, {"--trusted-proxy", "nginx.local"}, {"--trusted-proxy", "10.0.0.0/33"},
      {"--trusted-proxy", "10.1.0.0/8"}, {"--trusted-proxy", "127.0.0.1", "--trusted-proxy", "x"},
      {"--trusted-proxy", "Unix"}, {"--max-connections-per-client", "0"},
      // A budget below one body's limit would refuse such a body for good.
      {"--max-body-bytes-total", "1048575"}, {"--listen", "/run/a.sock"}, {"--listen", "unix:"},
      {"--listen", "127.0.0.1:80"}, {"--listen", "unix:s", "--socket-mode", "0800"},
      {"--listen", "unix:s", "--socket-mode", "1777"}, {"--listen", "unix:s", "--socket-mode", "rw"},
      {"--listen", "unix:s", "--socket-group="}, {"--socket-mode", "0600"},
      {"--socket-group", "www-data"}, {"--status"}, {"--status", "127.0.0.1"},
      {"--status", "9100"}, {"--status", ":9100"}, {"--status", "127.0.0.1:"},
      {"--status", "127.0.0.1:65536"}, {"--status", "localhost:9100"}, {"--status", "::1:9100"},
      {"--status", "127.1:9100"}, {"--status", "unix:"}, {"--status", "[::1]9100"},
  };
  for (const auto& arguments : wrong) {
    std::string joined;
    for (const auto& a : arguments) joined += a + " ";
    // Each failure names the whole command line.
    EXPECT_THROW(Parse(arguments), UsageError) << joined;
  }
}

TEST(Options, HelpNamesTheDefaults) {
  // HelpText(5) passes 5 as the default thread count, which the help shows as here 5; figures such
  // as 8192, 1048576 and 67108864 are the limit defaults in bytes.
  const std::string help = Unwrapped(host::HelpText(5));
  for (const char* expected : {"--module",
                               "wxmodule",
                               "--bind",
                               "127.0.0.1",
                               "--port",
                               "8888",
                               "--threads",
                               "here 5",
                               "--access-log",
                               "sign URL",
                               "8192",
                               "1048576",
                               "10000",
                               "30000",
                               "Examples",
                               "--trusted-proxy",
                               "X-Forwarded-For",
                               "X-Forwarded-Proto",
                               "--max-connections-per-client",
                               "256",
                               "--max-body-bytes-total",
                               "67108864",
                               "Retry-After: 5",
                               "100 fields",
                               "4096",
                               "501",
                               "--status ADDR:PORT",
                               "/metrics",
                               "At most 4 connections",
                               "5000 ms",
                               "at most 8192 bytes and its answer"})
    EXPECT_NE(help.find(expected), std::string::npos) << expected;
}

// Windows has no Unix-domain sockets: their options are refused there and its help leaves them
// out, while elsewhere they are offered and described.
TEST(Options, HelpOffersWhatThisSystemOffers) {
  // On Windows each refusal's message must name the refused option; elsewhere all five Unix-only
  // options are accepted together on one line.
  const std::string help = Unwrapped(host::HelpText(2));
  const std::vector<const char*> unixOnly = {"--listen unix:PATH", "--socket-mode", "0660",
                                             "--socket-group", "unix for every",
                                             "unix:PATH, mode 0660", "Unix-domain", "SIGTERM"};
  const std::vector<std::vector<std::string>> unixCommandLines = {
      {"--listen", "unix:a.sock"}, {"--socket-mode", "0600"}, {"--socket-group", "www-data"},
      {"--trusted-proxy", "unix"}, {"--status", "unix:s.sock"}};
#ifdef _WIN32
  for (const char* text : unixOnly) EXPECT_EQ(help.find(text), std::string::npos) << text;
  EXPECT_NE(help.find("on Ctrl+C or when the console closes"), std::string::npos);
  for (const auto& arguments : unixCommandLines) {
    try {
      Parse(arguments);
      ADD_FAILURE() << arguments[0] << " was taken";
    } catch (const UsageError& error) {
      EXPECT_NE(std::string(error.what()).find(arguments[0]), std::string::npos) << error.what();
    }
  }
#else
  for (const char* text : unixOnly) EXPECT_NE(help.find(text), std::string::npos) << text;
  EXPECT_NO_THROW(Parse({"--listen", "unix:a.sock", "--socket-mode", "0600", "--socket-group",
                         "www-data", "--trusted-proxy", "unix", "--status", "unix:s.sock"}));
#endif
}

TEST(Options, LogFileAndItsBound) {
  // There is no log file by default, though the bound still holds kDefaultLogFileMaxBytes.
  EXPECT_FALSE(Parse({}).serve.logFile.has_value());
  EXPECT_EQ(Parse({}).serve.logFileMaxBytes, host::kDefaultLogFileMaxBytes);
  const auto line = Parse({"--log-file", "logs/wx.log", "--log-file-max-bytes=1024"});
  EXPECT_EQ(line.serve.logFile, std::filesystem::path("logs/wx.log"));
  EXPECT_EQ(line.serve.logFileMaxBytes, 1024u);
  // A missing or empty path, a bound of 1023 or of 1099511627777, and a bound given without
  // --log-file are each refused with a message naming --log-file.
  const std::vector<std::vector<std::string>> wrong = {
      {"--log-file"}, {"--log-file="}, {"--log-file", "x", "--log-file-max-bytes", "1023"},
      {"--log-file", "x", "--log-file-max-bytes", "1099511627777"},
      {"--log-file-max-bytes", "4096"}};
  for (const auto& arguments : wrong) {
    try {
      Parse(arguments);
      ADD_FAILURE() << arguments.back() << " was taken";
    } catch (const UsageError& error) {
      EXPECT_NE(std::string(error.what()).find("--log-file"), std::string::npos) << error.what();
    }
  }
}

TEST(Options, HelpDescribesTheLogFileWithItsBounds) {
  const std::string help = Unwrapped(host::HelpText(2));
  // Built from the constants, so the help must give the values the code uses: the default bound,
  // how many rotated generations are kept, and the length past which a line is cut.
  const std::vector<std::string> expectedParts = {
      "--log-file PATH",
      "--log-file-max-bytes N (default: " + std::to_string(host::kDefaultLogFileMaxBytes),
      "PATH.1", std::to_string(host::kLogFileKeptGenerations) + " are kept",
      std::to_string(host::kMaxLogLineBytes) + " bytes is cut"};
  for (const std::string& expected : expectedParts)
    EXPECT_NE(help.find(expected), std::string::npos) << expected;
}

// Each service command by its two words, with its own options and, for install and run, the
// serving ones, which install passes on to the service's command line.
#ifdef _WIN32
TEST(Options, ServiceCommandsTakeTheirOptions) {
  // Serving options after service install are parsed as for serving and also kept, in the order
  // given, to be passed on.
  const auto install = Parse({"service", "install", "--port", "8881", "--name=wx-a", "--module",
                              "C:\\wx\\wxmodule.dll", "--log-file", "wx.log", "--threads", "2"});
  EXPECT_EQ(install.command, Command::ServiceInstall);
  EXPECT_EQ(install.service.name, "wx-a");
  EXPECT_EQ(install.serve.port, 8881);
  EXPECT_EQ(install.serve.threads, 2u);
  struct Passed {
    const char* name;
    const char* value;
    bool isPath;
  };
  // --module and --log-file are marked as paths, unlike --port and --threads; --name is not among
  // them.
  const Passed passed[] = {{"--port", "8881", false},
                           {"--module", "C:\\wx\\wxmodule.dll", true},
                           {"--log-file", "wx.log", true},
                           {"--threads", "2", false}};
  ASSERT_EQ(install.service.servingOptions.size(), std::size(passed));
  for (std::size_t i = 0; i < std::size(passed); ++i) {
    EXPECT_EQ(install.service.servingOptions[i].name, passed[i].name);
    EXPECT_EQ(install.service.servingOptions[i].value, std::optional<std::string>(passed[i].value));
    EXPECT_EQ(install.service.servingOptions[i].isPath, passed[i].isPath) << passed[i].name;
  }

  // Without options the service is named wxhost and passes nothing on.
  const auto byDefault = Parse({"service", "install"});
  EXPECT_EQ(byDefault.service.name, "wxhost");
  EXPECT_TRUE(byDefault.service.servingOptions.empty());

  // service run takes --name and the serving options.
  const auto run = Parse({"service", "run", "--name", "wx-a", "--port", "8881"});
  EXPECT_EQ(run.command, Command::ServiceRun);
  EXPECT_EQ(run.service.name, "wx-a");
  EXPECT_EQ(run.serve.port, 8881);

  const auto prepare = Parse({"service", "prepare", "--module", "D:\\m\\wxmodule.dll"});
  EXPECT_EQ(prepare.command, Command::ServicePrepare);
  // prepare takes --module; the expected value is built with PathFromArgument from the same text.
  EXPECT_EQ(prepare.serve.module, host::PathFromArgument("D:\\m\\wxmodule.dll"));

  const auto uninstall = Parse({"service", "uninstall", "--name", "wx-b"});
  // uninstall and stop take only --name.
  EXPECT_EQ(uninstall.command, Command::ServiceUninstall);
  EXPECT_EQ(uninstall.service.name, "wx-b");
  const auto stop = Parse({"service", "stop", "--name", "wx-c"});
  EXPECT_EQ(stop.command, Command::ServiceStop);
  EXPECT_EQ(stop.service.name, "wx-c");
  EXPECT_EQ(Parse({"service", "install", "--help"}).command, Command::Help);
}

TEST(Options, WrongServiceCommandLinesNameWhatIsWrong) {
  struct Case {
    std::vector<std::string> arguments;
    const char* named;
  };
  // Each refusal names what is wrong: the five subcommands for a missing or unknown one, --name
  // for a value with a space or a backslash or with no value, and otherwise the option or word
  // that subcommand does not allow; --access-log is refused for install and run alike.
  const Case cases[] = {
      {{"service"}, "install, uninstall, stop, prepare, run"},
      {{"service", "start"}, "install, uninstall, stop, prepare, run"},
      {{"service", "install", "--name", "wx a"}, "--name"},
      {{"service", "install", "--name", "NT SERVICE\\wx"}, "--name"},
      {{"service", "install", "--name"}, "--name"},
      {{"service", "install", "--access-log"}, "--access-log"},
      {{"service", "run", "--access-log"}, "--access-log"},
      {{"service", "install", "--listen", "unix:a.sock"}, "--listen"},
      {{"service", "install", "extra"}, "extra"},
      {{"service", "uninstall", "--port", "1"}, "--port"},
      {{"service", "stop", "--port", "1"}, "--port"},
      {{"service", "prepare", "--port", "1"}, "--port"},
      {{"service", "install", "--log-file-max-bytes", "4096"}, "--log-file"},
  };
  for (const Case& c : cases) {
    try {
      Parse(c.arguments);
      ADD_FAILURE() << c.arguments.back() << " was taken";
    } catch (const UsageError& error) {
      EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << error.what();
    }
  }
}

TEST(Options, WindowsHelpOffersTheServiceCommands) {
  // The Windows help lists each service command's usage and the exit codes for service failures,
  // with the causes numbered 1 to 5.
  const std::string help = Unwrapped(host::HelpText(2));
  for (const char* expected :
       {"wxhost service install [--name NAME] [options]", "wxhost service uninstall [--name NAME]",
        "wxhost service stop [--name NAME]",
        "wxhost service prepare [--name NAME] [--module PATH]", "wxhost service run",
        "Options of service install:", "NT SERVICE\\NAME", "(after 2, 10, then 60 s)",
        "Application log", "net start NAME", "when it is stopped",
        "SERVICE_EXIT_CODE): 1 the module, 2 no token, 3 the address, 4 the log file, 5 anything"})
    EXPECT_NE(help.find(expected), std::string::npos) << expected;
}
#else
TEST(Options, ServiceCommandsAreWindowsOnly) {
  // Every service form, even one with serving options, is refused with the same message, and the
  // help says nothing of services or the Event Log.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"service"}, {"service", "install"}, {"service", "run", "--port", "1"},
        {"service", "uninstall"}, {"service", "stop"}, {"service", "prepare"}}) {
    try {
      Parse(arguments);
      ADD_FAILURE() << arguments.back() << " was taken";
    } catch (const UsageError& error) {
      EXPECT_NE(std::string(error.what()).find("not available on this system"), std::string::npos)
          << error.what();
    }
  }
  const std::string help = host::HelpText(2);
  for (const char* text : {"service", "Event Log", "Application log", "NT SERVICE"})
    EXPECT_EQ(help.find(text), std::string::npos) << text;
}
#endif

// The help texts are paragraphs that the renderer wraps: between words, within the width, each
// further line indented to the column where the text starts; names in braces are filled in.
TEST(Options, HelpTextsAreWrappedByTheRenderer) {
  // Wrapped starts its text at column and breaks it within kHelpWidth, which leaves 9 columns
  // here: aaaa bbbb fills exactly 9, so cccc goes on the next line, indented to the column.
  const std::size_t column = host::kHelpWidth - 9;
  const std::string indent(column, ' ');
  const struct {
    const char* text;
    std::string wrapped;
  } cases[] = {
      {"short", "short"},
      {"aaaa bbbb cccc", "aaaa bbbb\n" + indent + "cccc"},
      {"aaaa  bbbb ", "aaaa bbbb"},
      {"aaaaaaaaaaaa b", "aaaaaaaaaaaa\n" + indent + "b"},  // a word wider than the room
      {"", ""},
  };
  // Runs of spaces collapse and a trailing space is dropped; a word wider than 9 stays whole on
  // its own line rather than being split.
  for (const auto& c : cases) EXPECT_EQ(host::Wrapped(c.text, column), c.wrapped) << c.text;

  // A known name is replaced by its value, an empty value removes the placeholder, and an unknown
  // name is left as written.
  const host::HelpValues values = {{"port", "8888"}, {"unix", ""}};
  EXPECT_EQ(host::Filled("port {port}{unix}; {unknown}", values), "port 8888; {unknown}");

  // Every line of the helps but the usage and example lines, which are commands as they are
  // typed, stays within the width.
  for (const std::string& help :
       {host::HelpText(2), host::HelpText(Command::Check, 2), host::HelpText(Command::Sign, 2)}) {
    // Lines are cut out one at a time; for a last line without a newline, find returns npos and
    // substr takes the rest of the text.
    std::size_t start = 0;
    while (start < help.size()) {
      const std::size_t end = help.find('\n', start);
      const std::string line = help.substr(start, end - start);
      if (!line.starts_with("  wxhost") && !line.starts_with("  curl") &&
          !line.starts_with("  net start")) {
        EXPECT_LE(line.size(), host::kHelpWidth) << line;
      }
      // After the last line, start jumps to the end, so the loop stops.
      start = end == std::string::npos ? help.size() : end + 1;
    }
  }
}

}  // namespace
