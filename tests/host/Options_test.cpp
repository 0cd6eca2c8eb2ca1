#include "host/cli/Options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using host::Command;
using host::ParseCommandLine;
using host::UsageError;

host::CommandLine Parse(std::vector<std::string> arguments) { return ParseCommandLine(arguments, 3); }

TEST(Options, DefaultsServeTheModuleBesideTheExecutableOnLoopback) {
  const auto line = Parse({});
  EXPECT_EQ(line.command, Command::Serve);
  EXPECT_FALSE(line.serve.module.has_value());
  EXPECT_EQ(line.serve.bindAddress, "127.0.0.1");
  EXPECT_EQ(line.serve.port, 8888);
  EXPECT_EQ(line.serve.threads, 3u);
  EXPECT_FALSE(line.serve.accessLog);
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
  const auto onSocket = Parse({"--status=unix:/run/wxhost/status.sock"});
  ASSERT_TRUE(onSocket.serve.status.has_value());
  EXPECT_EQ(onSocket.serve.status->unixSocket, "/run/wxhost/status.sock");
  EXPECT_TRUE(onSocket.serve.listenTcp);
#endif
}

TEST(Options, StatusOnAnAddressOtherThanLoopbackIsNamedInTheMessage) {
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
  EXPECT_THROW(Parse({"--listen", "unix:a.sock"}), UsageError);
}
#else
TEST(Options, AUnixSocketReplacesThePortUnlessBindOrPortIsGiven) {
  const auto alone = Parse({"--listen", "unix:/run/wxhost/a.sock", "--socket-mode", "0600",
                            "--socket-group=www-data", "--trusted-proxy", "unix"});
  EXPECT_EQ(alone.serve.unixSocket, "/run/wxhost/a.sock");
  EXPECT_FALSE(alone.serve.listenTcp);
  EXPECT_EQ(alone.serve.socketMode, 0600u);
  EXPECT_EQ(alone.serve.socketGroup, "www-data");
  EXPECT_TRUE(alone.serve.trustedProxies.TrustsUnixPeers());
  EXPECT_FALSE(alone.serve.trustedProxies.Contains(boost::asio::ip::make_address("127.0.0.1")));
  EXPECT_EQ(Parse({"--listen=unix:a.sock"}).serve.socketMode, 0660u);
  for (const auto& both : {std::vector<std::string>{"--listen", "unix:s", "--port", "81"},
                           std::vector<std::string>{"--bind", "::1", "--listen", "unix:s"}}) {
    const auto line = Parse(both);
    EXPECT_TRUE(line.serve.listenTcp) << both[0];
    EXPECT_EQ(line.serve.unixSocket, "s") << both[0];
  }
  EXPECT_FALSE(Parse({"--trusted-proxy", "127.0.0.1"}).serve.trustedProxies.TrustsUnixPeers());
}
#endif

TEST(Options, ReadsEveryOptionInBothSpellings) {
  const auto line = Parse({"--module", "/m/wxmodule.so", "--bind=0.0.0.0", "--port", "0",
                           "--threads=4", "--access-log", "--max-connections", "7",
                           "--header-timeout-ms=100", "--body-timeout-ms", "200",
                           "--idle-timeout-ms", "300", "--write-timeout-ms", "400",
                           "--shutdown-grace-ms", "500", "--max-connections-per-client=8",
                           "--max-body-bytes-total", "2097152"});
  EXPECT_EQ(line.command, Command::Serve);
  EXPECT_EQ(line.serve.module, std::filesystem::path("/m/wxmodule.so"));
  EXPECT_EQ(line.serve.bindAddress, "0.0.0.0");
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
  EXPECT_TRUE(Parse({}).serve.trustedProxies.Empty());
  const auto line = Parse({"--trusted-proxy", "127.0.0.1", "--trusted-proxy=10.0.0.0/8",
                           "--trusted-proxy", "2001:db8::/32"});
  const auto& trusted = line.serve.trustedProxies;
  for (const char* address : {"127.0.0.1", "10.20.30.40", "2001:db8::5"})
    EXPECT_TRUE(trusted.Contains(boost::asio::ip::make_address(address))) << address;
  for (const char* address : {"127.0.0.2", "11.0.0.1", "2001:db9::5"})
    EXPECT_FALSE(trusted.Contains(boost::asio::ip::make_address(address))) << address;
}

TEST(Options, WrongTrustedProxyIsNamedInTheMessage) {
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
  EXPECT_EQ(Parse({"--port", "1", "--version"}).command, Command::Version);
  const auto sign = Parse({"sign", "http://h/wxapi.php", "--module", "/m/x.so"});
  EXPECT_EQ(sign.command, Command::Sign);
  EXPECT_EQ(sign.sign.url, "http://h/wxapi.php");
  EXPECT_EQ(sign.sign.module, std::filesystem::path("/m/x.so"));
  const auto signFirst = Parse({"sign", "--module=/m/y.so", "http://h/"});
  EXPECT_EQ(signFirst.sign.url, "http://h/");
  EXPECT_EQ(signFirst.sign.module, std::filesystem::path("/m/y.so"));
  EXPECT_EQ(Parse({"sign", "--help"}).command, Command::Help);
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
    EXPECT_THROW(Parse(arguments), UsageError) << joined;
  }
}

TEST(Options, HelpNamesTheDefaults) {
  const std::string help = host::HelpText(5);
  for (const char* expected : {"--module", "wxmodule", "--bind", "127.0.0.1", "--port", "8888",
                               "--threads", "here 5", "--access-log", "sign URL", "8192", "1048576",
                               "10000", "30000", "Examples", "--trusted-proxy",
                               "X-Forwarded-For", "X-Forwarded-Proto",
                               "--max-connections-per-client", "256", "--max-body-bytes-total",
                               "67108864", "Retry-After: 5", "100 fields", "4096", "501",
                               "--status ADDR:PORT", "/metrics",
                               "At most\n                        4 connections", "5000 ms",
                               "at most 8192 bytes and its answer"})
    EXPECT_NE(help.find(expected), std::string::npos) << expected;
}

// Windows has no Unix-domain sockets: their options are refused there and its help leaves them
// out, while elsewhere they are offered and described.
TEST(Options, HelpOffersWhatThisSystemOffers) {
  const std::string help = host::HelpText(2);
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

}  // namespace
