#include "host/cli/Options.h"

#include <boost/asio/ip/address.hpp>
#include <charconv>
#include <chrono>
#include <limits>
#include <string_view>

#include "host/base/PathText.h"
#include "host/cli/CommandTable.h"
#include "host/service/ServiceExitCode.h"
#include "host/service/ServiceName.h"

namespace host {
namespace {

#ifdef _WIN32
constexpr bool kUnixSockets = false;
#else
constexpr bool kUnixSockets = true;
#endif

std::uint64_t ParseNumber(const std::string& option, const std::string& text, std::uint64_t low,
                          std::uint64_t high) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
      value > high)
    throw UsageError("option " + option + " needs a whole number from " + std::to_string(low) +
                     " to " + std::to_string(high) + ", not '" + text + "'");
  return value;
}

std::chrono::milliseconds ParseMilliseconds(const std::string& option, const std::string& text) {
  return std::chrono::milliseconds(ParseNumber(option, text, 1, kMaxTimeoutOptionMs));
}

std::string ParseBindAddress(const std::string& text) {
  boost::system::error_code error;
  const auto address = boost::asio::ip::make_address(text, error);
  // On Windows Asio reads addresses with WSAStringToAddressA, which also takes the short and
  // octal forms ("1.2.3" is 1.2.0.3); only the dotted quad that reads back the same is taken.
  if (error || (address.is_v4() && address.to_string() != text))
    throw UsageError("option --bind needs an IPv4 or IPv6 address, not '" + text + "'");
  return text;
}

std::string ParseUnixSocket(const std::string& option, const std::string& text) {
  constexpr std::string_view kUnix = "unix:";
  if (!text.starts_with(kUnix) || text.size() == kUnix.size())
    throw UsageError("option " + option + " needs unix:PATH, not '" + text + "'");
#ifdef _WIN32
  throw UsageError("option " + option + ": Unix-domain sockets are not available on this system");
#else
  return text.substr(kUnix.size());
#endif
}

// "127.0.0.1:9100", "[::1]:9100" or "unix:PATH"; an address that is not loopback is refused, as
// the figures are for this machine's monitoring only.
StatusAddress ParseStatus(const std::string& text) {
  constexpr std::string_view kUnix = "unix:";
  StatusAddress status;
  if (text.starts_with(kUnix)) {
    status.unixSocket = ParseUnixSocket("--status", text);
    return status;
  }
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0)
    throw UsageError("option --status needs ADDR:PORT on loopback (127.0.0.1:9100, [::1]:9100) or "
                     "unix:PATH, not '" + text + "'");
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    throw UsageError("option --status: an IPv6 address goes in brackets, as in [::1]:9100, not '" +
                     text + "'");
  }
  boost::system::error_code error;
  const auto address = boost::asio::ip::make_address(host, error);
  if (error || (address.is_v4() && address.to_string() != host))
    throw UsageError("option --status needs an IP address before the port, not '" + text + "'");
  if (!address.is_loopback())
    throw UsageError("option --status serves this machine only: it needs a loopback address "
                     "(127.0.0.1, ::1) or unix:PATH, not '" + text + "'");
  status.address = host;
  status.port = static_cast<std::uint16_t>(ParseNumber("--status", text.substr(colon + 1), 0, 65535));
  return status;
}

unsigned ParseSocketMode(const std::string& text) {
  unsigned mode = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), mode, 8);
  if (text.empty() || text.size() > 4 || error != std::errc() || end != text.data() + text.size() ||
      mode > 0777)
    throw UsageError("option --socket-mode needs an octal file mode such as 0660, not '" + text + "'");
  return mode;
}

std::string Ms(std::chrono::milliseconds value) { return std::to_string(value.count()); }

std::string Octal(unsigned mode) {
  char digits[8] = {'0'};
  const auto end = std::to_chars(digits + 1, digits + sizeof digits, mode, 8).ptr;
  return std::string(digits, end);
}

// Every option of the serving command line, in the order of the help text.
constexpr OptionEntry kServeOptions[] = {
    {"--module", "PATH", HelpSection::Options,
     [](const std::string&, const std::string& value, CommandLine& line, Seen&) {
       line.serve.module = PathFromArgument(value);
     },
     [](unsigned) {
       return "the module to load (default: " + std::string(kModuleFileName) + " beside wxhost)";
     },
     Availability::Everywhere, ValueKind::Path},
    {"--bind", "ADDR", HelpSection::Options,
     [](const std::string&, const std::string& value, CommandLine& line, Seen& seen) {
       line.serve.bindAddress = ParseBindAddress(value);
       seen.tcp = true;
     },
     [](unsigned) {
       return "address to listen on (default: " + std::string(kDefaultBindAddress) +
              ", loopback only: the server is\n"
              "meant to sit behind a reverse proxy; --bind 0.0.0.0 listens on\n"
              "every interface)";
     }},
    {"--port", "N", HelpSection::Options,
     [](const std::string& option, const std::string& value, CommandLine& line, Seen& seen) {
       line.serve.port = static_cast<std::uint16_t>(ParseNumber(option, value, 0, 65535));
       seen.tcp = true;
     },
     [](unsigned) {
       return "port to listen on (default: " + std::to_string(kDefaultPort) +
              "; 0 lets the system choose one);\n"
              "the chosen address is printed as \"listening on ADDR:PORT\"";
     }},
    {"--listen", "unix:PATH", HelpSection::Options,
     [](const std::string& option, const std::string& value, CommandLine& line, Seen&) {
       line.serve.unixSocket = ParseUnixSocket(option, value);
     },
     [](unsigned) {
       return "listen on a Unix-domain socket at PATH instead of the port (on\n"
              "both when --bind or --port is given too), printed as \"listening\n"
              "on unix:PATH\". Its file gets mode --socket-mode MODE (default:\n" +
              Octal(kDefaultSocketMode) +
              ": owner and group) and group --socket-group NAME (default:\n"
              "the server's), and is removed at exit; a file left by a server\n"
              "that is gone is replaced. It is made in a folder of its own\n"
              "beside PATH and put there, replacing nothing, once it listens.\n"
              "Its peers have the address \"unix\".";
     },
     Availability::UnixSocketSystems},
    {"--socket-mode", "MODE", HelpSection::Options,
     [](const std::string&, const std::string& value, CommandLine& line, Seen&) {
       line.serve.socketMode = ParseSocketMode(value);
     },
     nullptr, Availability::UnixSocketSystems},
    {"--socket-group", "NAME", HelpSection::Options,
     [](const std::string&, const std::string& value, CommandLine& line, Seen&) {
       if (value.empty()) throw UsageError("option --socket-group needs a group name");
       line.serve.socketGroup = value;
     },
     nullptr, Availability::UnixSocketSystems},
    {"--threads", "N", HelpSection::Options,
     [](const std::string& option, const std::string& value, CommandLine& line, Seen&) {
       line.serve.threads = static_cast<unsigned>(ParseNumber(option, value, 1, kMaxThreads));
     },
     [](unsigned defaultThreads) {
       return "threads serving requests (default: one per core, here " +
              std::to_string(defaultThreads) + ")";
     }},
    {"--access-log", "", HelpSection::Options,
     [](const std::string&, const std::string&, CommandLine& line, Seen&) {
       line.serve.accessLog = true;
     },
     [](unsigned) -> std::string {
       return "one line per request on stdout, in the Common Log Format";
     }},
    {"--trusted-proxy", "ADDR", HelpSection::Options,
     [](const std::string&, const std::string& value, CommandLine& line, Seen&) {
       if (!kUnixSockets && value == "unix")
         throw UsageError("option --trusted-proxy unix: Unix-domain sockets are not available on "
                          "this system");
       try {
         line.serve.trustedProxies.Add(value);
       } catch (const InvalidAddress& error) {
         throw UsageError(std::string("option --trusted-proxy needs an IPv4 or IPv6 address") +
                          (kUnixSockets ? ", a prefix such as 10.0.0.0/8, or unix: "
                                        : " or a prefix such as 10.0.0.0/8: ") +
                          error.what());
       }
     },
     [](unsigned) -> std::string {
       return std::string("a reverse proxy whose forwarding headers are believed: an IPv4 or\n") +
              (kUnixSockets ? "IPv6 address or a prefix such as 10.0.0.0/8, or unix for every\n"
                              "peer on the --listen socket (only the processes that its file\n"
                              "mode lets in, while 127.0.0.1 trusts every local process);\n"
                            : "IPv6 address or a prefix such as 10.0.0.0/8 (127.0.0.1 trusts\n"
                              "every local process);\n") +
              "repeat for several (default: none). Its connections count only\n"
              "against --max-connections. A request from such a peer is taken\n"
              "to come from the right-most X-Forwarded-For entry that is not a\n"
              "trusted proxy (else X-Real-IP), and over HTTPS when the last\n"
              "X-Forwarded-Proto is https: the module sees that address and\n"
              "marks its session cookie Secure, and the access log shows the\n"
              "client. From other peers these headers are passed on but not\n"
              "believed. Trailer fields are never read.";
     }},
    {"--status", "ADDR:PORT", HelpSection::Options,
     [](const std::string&, const std::string& value, CommandLine& line, Seen&) {
       line.serve.status = ParseStatus(value);
     },
     [](unsigned) {
       return std::string("serve the server's figures at /metrics in the Prometheus text\n"
                          "format, on a loopback address only (127.0.0.1:9100, [::1]:9100;\n") +
              (kUnixSockets ? "port 0 lets the system choose one) or on a Unix-domain socket\n"
                              "(--status unix:PATH, mode " + Octal(kStatusSocketMode) + "), "
                            : "port 0 lets the system choose one), ") +
              "printed as \"status on ADDR\";\n"
              "never on the port that serves the module (default: off). At most\n" +
              std::to_string(kMaxStatusConnections) + " connections at once, each given " +
              Ms(kStatusTimeout) + " ms for a request of\n"
              "at most " + std::to_string(kMaxStatusRequestBytes) +
              " bytes and its answer, apart from the\n"
              "connection limits below; a new one takes the place of the oldest\n"
              "one that has not sent its whole request";
     }},
    {"--log-file", "PATH", HelpSection::Options,
     [](const std::string& option, const std::string& value, CommandLine& line, Seen&) {
       if (value.empty()) throw UsageError("option " + option + " needs a path");
       line.serve.logFile = PathFromArgument(value);
     },
     [](unsigned) {
       return "also write the diagnostics (the server's and the module's) to\n"
              "PATH, appending; before a line would take it past\n"
              "--log-file-max-bytes N (default: " + std::to_string(kDefaultLogFileMaxBytes) +
              ", at least " + std::to_string(kMinLogFileBytesOption) + ")\n"
              "it is renamed PATH.1 (PATH.1 to PATH.2 and so on, " +
              std::to_string(kLogFileKeptGenerations) + " are kept).\n"
              "A line longer than " + std::to_string(kMaxLogLineBytes) +
              " bytes is cut there and says so";
     },
     Availability::Everywhere, ValueKind::Path},
    {"--log-file-max-bytes", "N", HelpSection::Options,
     [](const std::string& option, const std::string& value, CommandLine& line, Seen&) {
       line.serve.logFileMaxBytes =
           ParseNumber(option, value, kMinLogFileBytesOption, kMaxLogFileBytesOption);
     },
     nullptr},
    {"--help", "", HelpSection::Options,
     [](const std::string&, const std::string&, CommandLine& line, Seen&) {
       line.command = Command::Help;
     },
     [](unsigned) -> std::string { return "this text"; }},
    {"--version", "", HelpSection::Options,
     [](const std::string&, const std::string&, CommandLine& line, Seen&) {
       line.command = Command::Version;
     },
     [](unsigned) -> std::string { return "the version"; }},
    {"--max-body-bytes-total", "N", HelpSection::Limits,
     [](const std::string& option, const std::string& value, CommandLine& line, Seen&) {
       // Below one body's limit, such a body would be refused for good, not until others end.
       line.serve.limits.maxBodyBytesTotal = static_cast<std::size_t>(
           ParseNumber(option, value, kMaxBodyBytes, kMaxBodyBytesTotalOption));
     },
     [](unsigned) {
       return "bytes of bodies held by all requests at once (default: " +
              std::to_string(kMaxBodyBytesTotal) +
              ");\n"
              "a body beyond gets 503 with Retry-After: " +
              std::to_string(kSpentBudgetRetryAfter.count());
     }},
    {"--max-waiting-answer-bytes-total", "N", HelpSection::Limits,
     [](const std::string& option, const std::string& value, CommandLine& line, Seen&) {
       line.serve.limits.maxWaitingAnswerBytesTotal =
           static_cast<std::size_t>(ParseNumber(option, value, 1, kMaxBodyBytesTotalOption));
     },
     [](unsigned) {
       return "bytes of answers that all connections hold while their clients\n"
              "have not taken them (default: " +
              std::to_string(kMaxWaitingAnswerBytesTotal) +
              "); while they are over it, a\n"
              "new request gets 503 with Retry-After: " +
              std::to_string(kSpentBudgetRetryAfter.count());
     }},
    {"--header-timeout-ms", "N", HelpSection::Limits,
     [](const std::string& option, const std::string& value, CommandLine& line, Seen&) {
       line.serve.limits.headerTimeout = ParseMilliseconds(option, value);
     },
     [](unsigned) {
       return "time to receive the headers, and for a new connection's\n"
              "first request (default: " + Ms(kHeaderTimeout) + "; 408)";
     }},
    {"--body-timeout-ms", "N", HelpSection::Limits,
     [](const std::string& option, const std::string& value, CommandLine& line, Seen&) {
       line.serve.limits.bodyTimeout = ParseMilliseconds(option, value);
     },
     [](unsigned) { return "time to receive the body (default: " + Ms(kBodyTimeout) + "; 408)"; }},
    {"--idle-timeout-ms", "N", HelpSection::Limits,
     [](const std::string& option, const std::string& value, CommandLine& line, Seen&) {
       line.serve.limits.idleTimeout = ParseMilliseconds(option, value);
     },
     [](unsigned) {
       return "idle time of a kept-alive connection (default: " + Ms(kIdleTimeout) + ")";
     }},
    {"--write-timeout-ms", "N", HelpSection::Limits,
     [](const std::string& option, const std::string& value, CommandLine& line, Seen&) {
       line.serve.limits.writeTimeout = ParseMilliseconds(option, value);
     },
     [](unsigned) { return "time to write one response (default: " + Ms(kWriteTimeout) + ")"; }},
    {"--max-connections", "N", HelpSection::Limits,
     [](const std::string& option, const std::string& value, CommandLine& line, Seen&) {
       line.serve.limits.maxConnections =
           static_cast<std::size_t>(ParseNumber(option, value, 1, kMaxConnectionsOption));
     },
     [](unsigned) {
       return "open connections; further ones are closed at once\n"
              "(default: " + std::to_string(kMaxConnections) + ")";
     }},
    {"--max-connections-per-client", "N", HelpSection::Limits,
     [](const std::string& option, const std::string& value, CommandLine& line, Seen&) {
       line.serve.limits.maxConnectionsPerClient =
           static_cast<std::size_t>(ParseNumber(option, value, 1, kMaxConnectionsOption));
     },
     [](unsigned) {
       return "open connections from one client: an IPv4 address, or an\n"
              "IPv6 /64; trusted proxies exempt; further ones are closed at\n"
              "once (default: " + std::to_string(kMaxConnectionsPerClient) + ")";
     }},
    {"--shutdown-grace-ms", "N", HelpSection::Limits,
     [](const std::string& option, const std::string& value, CommandLine& line, Seen&) {
       line.serve.limits.shutdownGrace = ParseMilliseconds(option, value);
     },
     [](unsigned) {
       return std::string(kUnixSockets ? "on SIGINT or SIGTERM"
                                       : "on Ctrl+C or when the console closes (a\n"
                                         "service: when it is stopped)") +
              ", time given to requests in flight\n"
              "before the server stops anyway (default: " +
              Ms(kShutdownGrace) + ")";
     }},
    {"--platform-wait-ms", "N", HelpSection::Limits,
     [](const std::string& option, const std::string& value, CommandLine& line, Seen&) {
       line.serve.platformWait = std::chrono::milliseconds(
           ParseNumber(option, value, kMinPlatformWaitOption, kMaxTimeoutOptionMs));
     },
     [](unsigned) {
       return "with forwarding of messages on (app.cfg, [Forward] URL): the\n"
              "messaging platform's wait for the answer to each attempt of a\n"
              "message (default: " +
              Ms(kPlatformAnswerWait) +
              ", the platform's). For tests only:\n"
              "another wait than the platform's answers too early or leaves\n"
              "attempts unanswered for nothing";
     }},
};

// Where the help text of each section starts, counted from the start of the line.
std::size_t HelpColumn(HelpSection section) { return section == HelpSection::Options ? 24 : 29; }

// The limits that are not options, before those that are.
std::string LimitsHelp() {
  const std::size_t column = HelpColumn(HelpSection::Limits);
  return HelpEntry("request line and headers",
                   "at most " + std::to_string(kMaxHeaderBytes) + " bytes and " +
                       std::to_string(kMaxHeaderFields) +
                       " fields (431); a malformed request\n"
                       "gets 400, one without Host (HTTP/1.1) or with two 400",
                   column) +
         HelpEntry("empty lines before it",
                   "up to " + std::to_string(kMaxLeadingEmptyLines) + " are skipped (400 beyond)",
                   column) +
         HelpEntry("request body",
                   "at most " + std::to_string(kMaxBodyBytes) +
                       " bytes (413); Transfer-Encoding only\n"
                       "\"chunked\" (501 for other codings, 400 beside\n"
                       "Content-Length or in HTTP/1.0)",
                   column) +
         HelpEntry("chunk size line",
                   "at most " + std::to_string(kMaxChunkLineBytes) +
                       " bytes with its extensions (400)",
                   column) +
         HelpEntry("trailer section",
                   "what the header section left of its bytes (at least a\n"
                   "chunk line's), its fields counted with the headers' (431);\n"
                   "trailer fields are dropped, never merged into the headers",
                   column);
}

void SetHelp(const std::string&, const std::string&, CommandLine& line, Seen&) {
  line.command = Command::Help;
}

std::string HelpOfHelp(unsigned) { return "this text"; }

void SetModule(const std::string&, const std::string& value, CommandLine& line, Seen&) {
  const std::filesystem::path module = PathFromArgument(value);
  if (line.command == Command::Sign)
    line.sign.module = module;
  else
    line.check.module = module;
}

constexpr OptionEntry kSignOptions[] = {
    {"--module", "PATH", HelpSection::Options, SetModule,
     [](unsigned) {
       return "the module that signs, with the token of its app.cfg (default:\n" +
              std::string(kModuleFileName) + " beside wxhost)";
     }},
    {"--help", "", HelpSection::Options, SetHelp, HelpOfHelp},
};

constexpr OptionEntry kCheckOptions[] = {
    {"--module", "PATH", HelpSection::Options, SetModule,
     [](unsigned) {
       return "the module that signs, with the token of its app.cfg (default:\n" +
              std::string(kModuleFileName) + " beside wxhost)";
     }},
    {"--token-file", "FILE", HelpSection::Options,
     [](const std::string&, const std::string& value, CommandLine& line, Seen&) {
       line.check.tokenFile = PathFromArgument(value);
     },
     [](unsigned) {
       return "sign here with the token of FILE, a file holding only the token\n"
              "(at most " + std::to_string(kCheckMaxTokenFileBytes) +
              " bytes), instead of the module's";
     }},
    {"--ca-file", "FILE", HelpSection::Options,
     [](const std::string&, const std::string& value, CommandLine& line, Seen&) {
       line.check.caFile = PathFromArgument(value);
     },
     [](unsigned) -> std::string {
       return "trust the certificate authorities of FILE (PEM) besides the\n"
              "system's";
     }},
    {"--any-port", "", HelpSection::Options,
     [](const std::string&, const std::string&, CommandLine& line, Seen&) {
       line.check.anyPort = true;
     },
     [](unsigned) -> std::string {
       return "check a port other than 80 and 443 too, with a warning: the\n"
              "platform calls no others";
     }},
    {"--message", "", HelpSection::Options,
     [](const std::string&, const std::string&, CommandLine& line, Seen&) {
       line.check.message = true;
     },
     [](unsigned) -> std::string {
       return "instead of the address check, post a signed text message as\n"
              "the platform does (docs/messages.md), encrypted when the\n"
              "settings hold an EncodingAESKey, and say what is wrong with the\n"
              "answer: status 200 within " +
              std::to_string(kCheckAnswerDeadline.count()) +
              " s, then no reply, or a reply in\n"
              "the mode (its signature, key, AppID and addressee checked)";
     }},
    {"--settings", "FILE", HelpSection::Options,
     [](const std::string&, const std::string& value, CommandLine& line, Seen&) {
       line.check.settings = PathFromArgument(value);
     },
     [](unsigned) -> std::string {
       return "with --message: [WX] Token, AppID and EncodingAESKey from FILE\n"
              "(of app.cfg's form) instead of app.cfg beside the module";
     }},
    {"--mode", "MODE", HelpSection::Options,
     [](const std::string& option, const std::string& value, CommandLine& line, Seen&) {
       if (value == "plain")
         line.check.mode = message::MessageMode::Plain;
       else if (value == "compatible")
         line.check.mode = message::MessageMode::Compatible;
       else if (value == "safe")
         line.check.mode = message::MessageMode::Safe;
       else
         throw UsageError("option " + option + " needs plain, compatible or safe, not '" + value +
                          "'");
     },
     [](unsigned) -> std::string {
       return "with --message: plain, compatible or safe (default: safe with\n"
              "an EncodingAESKey, plain without)";
     }},
    {"--help", "", HelpSection::Options, SetHelp, HelpOfHelp},
};

void FinishServing(CommandLine& line, const Seen& seen) {
  if (line.serve.unixSocket.empty() &&
      (line.serve.socketMode != kDefaultSocketMode || !line.serve.socketGroup.empty()))
    throw UsageError("options --socket-mode and --socket-group need --listen unix:PATH");
  if (!line.serve.logFile && line.serve.logFileMaxBytes != kDefaultLogFileMaxBytes)
    throw UsageError("option --log-file-max-bytes needs --log-file PATH");
  // A Unix-domain socket replaces the TCP port, unless --bind or --port asks for that too.
  line.serve.listenTcp = line.serve.unixSocket.empty() || seen.tcp;
}

// `service install` and `service run` serve as wxhost does, as a service; the options given to
// install are the service's own.
void FinishServiceServing(CommandLine& line, const Seen& seen) {
  FinishServing(line, seen);
  if (line.serve.accessLog)
    throw UsageError("option --access-log writes to standard output, which a service does not "
                     "have");
  for (const GivenOption& option : line.given)
    if (option.name != "--name") line.service.servingOptions.push_back(option);
}

void SetServiceName(const std::string& option, const std::string& value, CommandLine& line,
                    Seen&) {
  if (!IsServiceName(value))
    throw UsageError("option " + option + " needs 1 to " + std::to_string(kMaxServiceNameLength) +
                     " ASCII letters, digits, '-', '_' or '.', not '" + value + "'");
  line.service.name = value;
}

std::string ServiceNameHelp(unsigned) {
  return "the service's name (default: " + std::string(kDefaultServiceName) +
         "), also its event source\n"
         "and its account's (NT SERVICE\\NAME)";
}

constexpr OptionEntry kServiceOptions[] = {
    {"--name", "NAME", HelpSection::Options, SetServiceName, ServiceNameHelp},
    {"--help", "", HelpSection::Options, SetHelp, HelpOfHelp},
};

constexpr OptionEntry kServicePrepareOptions[] = {
    {"--name", "NAME", HelpSection::Options, SetServiceName, ServiceNameHelp},
    {"--module", "PATH", HelpSection::Options,
     [](const std::string&, const std::string& value, CommandLine& line, Seen&) {
       line.serve.module = PathFromArgument(value);
     },
     [](unsigned) {
       return "the module whose app.cfg beside it is prepared (default:\n" +
              std::string(kModuleFileName) + " beside wxhost)";
     },
     Availability::Everywhere, ValueKind::Path},
    {"--help", "", HelpSection::Options, SetHelp, HelpOfHelp},
};

std::string RestartDelays() {
  std::string delays;
  for (std::size_t i = 0; i < kServiceRestartDelays.size(); ++i)
    delays += (i == 0 ? "" : i + 1 == kServiceRestartDelays.size() ? ", then " : ", ") +
              std::to_string(kServiceRestartDelays[i].count());
  return delays + " s";
}

// The exit status of a command that does one thing.
constexpr std::string_view kDoneOrNot =
    "0 when it is done; 1 when it cannot be, the reason on stderr; 2 for a\n"
    "wrong command line.";

// The commands, serving first; the reader picks one by its first arguments.
const CommandEntry kCommands[] = {
    {Command::Serve, "", "", nullptr, "", kServeOptions, FinishServing,
     [](unsigned) -> std::string { return "serve the module"; }, "", ""},
    {Command::Sign, "sign", "URL",
     [](const std::string&, const std::string& value, CommandLine& line, Seen&) {
       line.sign.url = value;
     },
     "sign needs the URL to sign, e.g. http://127.0.0.1:8888/wxapi.php", kSignOptions, nullptr,
     [](unsigned) -> std::string {
       return "print URL with a fresh timestamp, nonce, echostr and the\n"
              "signature, as the messaging platform's address check sends\n"
              "it: the module signs with the token of its app.cfg and must\n"
              "answer the URL with the echostr, else nothing is printed and\n"
              "the reason goes to stderr; the token itself is never printed";
     },
     "0 when the URL is printed; 1 when the module cannot sign (it cannot\n"
     "be loaded, its app.cfg has no token) or does not answer the signed URL\n"
     "with the echostr, the reason on stderr; 2 for a wrong command line.",
     kUnixSockets ? "  curl \"$(wxhost sign http://127.0.0.1:8888/wxapi.php)\"\n"
                    "  wxhost sign https://your.host/wxapi.php --module /opt/wx/wxmodule.so\n"
                  : "  wxhost sign http://127.0.0.1:8888/wxapi.php\n"
                    "  wxhost sign https://your.host/wxapi.php --module C:\\wx\\wxmodule.dll\n"},
    {Command::Check, "check", "URL",
     [](const std::string&, const std::string& value, CommandLine& line, Seen&) {
       try {
         line.check.url = ParseCheckUrl(value);
       } catch (const InvalidCheckUrl& error) {
         throw UsageError("check: '" + value + "': " + error.what());
       }
     },
     "check needs the interface address, e.g. https://your.host/wxapi.php", kCheckOptions,
     [](CommandLine& line, const Seen&) {
       if (line.check.module && line.check.tokenFile)
         throw UsageError(
             "check takes the token from --token-file or from the module's app.cfg "
             "(--module), not both");
       if (!line.check.message && (line.check.settings || line.check.mode))
         throw UsageError("options --settings and --mode need --message");
       if (line.check.module && line.check.settings)
         throw UsageError(
             "check --message takes its settings from --settings FILE or from the "
             "module's app.cfg (--module), not both");
     },
     [](unsigned) {
       return "check the interface address URL from this machine as the\n"
              "platform does when its console saves it, and say what\n"
              "would fail: the scheme and port, the name, the certificate\n"
              "(the system's authorities and --ca-file's), a signed request\n"
              "(status 200, no redirect, exactly the echostr within " +
              std::to_string(kCheckAnswerDeadline.count()) +
              " s),\n"
              "and no echostr for unsigned and wrongly signed ones. It signs\n"
              "with the token of --token-file, else through the module; the\n"
              "token is never printed. Its requests take at most " +
              std::to_string(kCheckGiveUpAfter.count()) +
              " s\n"
              "together once the name is resolved. With --message, a message\n"
              "is posted instead (below)";
     },
     "0 when the platform's check would pass; 1 when it would not (the lines\n"
     "marked FAIL say why); 2 for a wrong command line.",
     "  wxhost check https://your.host/wxapi.php\n"
     "  wxhost check http://127.0.0.1:8888/wxapi.php --any-port   this machine's server\n"
     "  wxhost check https://your.host/wxapi.php --token-file token.txt\n"
     "                                     from a machine without the module: a file\n"
     "                                     that holds only the token\n"},
    {Command::ServiceInstall, "service install", "", nullptr, "", kServiceOptions,
     FinishServiceServing,
     [](unsigned) {
       return "make wxhost the Windows service NAME, serving the module with\n"
              "the options given (those of serving): it starts with the\n"
              "machine, runs as the account NT SERVICE\\NAME and is started\n"
              "again after a failure (after " + RestartDelays() + "). First prepares\n"
              "app.cfg as service prepare does. The diagnostics, the server's\n"
              "and the module's, go to the Application log (source NAME) and to\n"
              "--log-file if given. Then: net start NAME";
     },
     kDoneOrNot,
     "  wxhost service install --port 8881 --log-file C:\\ProgramData\\wxhost\\wxhost.log\n"
     "  net start wxhost\n",
     kServeOptions, Availability::Windows},
    {Command::ServiceUninstall,
     "service uninstall",
     "",
     nullptr,
     "",
     kServiceOptions,
     nullptr,
     [](unsigned) {
       return "stop the service NAME if it runs (waiting up to " +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kServiceStopWait)
                                 .count()) +
              " s), then\n"
              "remove it and its event source; app.cfg stays as it is";
     },
     kDoneOrNot,
     "  wxhost service uninstall --name wxhost-b\n",
     {},
     Availability::Windows},
    {Command::ServiceStop,
     "service stop",
     "",
     nullptr,
     "",
     kServiceOptions,
     nullptr,
     [](unsigned) {
       return "stop the service NAME if it runs and wait (up to " +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kServiceStopWait)
                                 .count()) +
              " s) until\n"
              "its process has ended, so that its files are no longer in use\n"
              "(the installer runs it before it removes or replaces them)";
     },
     kDoneOrNot,
     "  wxhost service stop --name wxhost\n",
     {},
     Availability::Windows},
    {Command::ServicePrepare,
     "service prepare",
     "",
     nullptr,
     "",
     kServicePrepareOptions,
     nullptr,
     [](unsigned) -> std::string {
       return "create app.cfg beside the module when it is missing, with a new\n"
              "random token (section [WX], key Token; never shown), and let\n"
              "only Administrators, SYSTEM and NT SERVICE\\NAME read it. An\n"
              "existing app.cfg keeps its content; who may read it is\n"
              "tightened only when it allows more, and said";
     },
     kDoneOrNot,
     "  wxhost service prepare --name wxhost\n",
     {},
     Availability::Windows},
    {Command::ServiceRun, "service run", "", nullptr, "", kServiceOptions, FinishServiceServing,
     [](unsigned) -> std::string {
       return "what the service manager starts (the command line that\n"
              "service install registers): serves as a service, and drains\n"
              "on a stop or a shutdown as on Ctrl+C";
     },
     "the service's exit code, which sc query NAME shows as SERVICE_EXIT_CODE:\n"
     "0 after a stop, 1 the module, 2 no token, 3 the address, 4 the log file,\n"
     "5 anything else (the Application log says why); 2 too for a wrong\n"
     "command line, which the Application log names.",
     "", kServeOptions, Availability::Windows},
};

constexpr std::size_t kUsageColumn = 32;

// How a service that stopped tells why (`sc query NAME`), on Windows.
std::string ServiceExitCodesHelp() {
  const auto code = [](ServiceExitCode value) {
    return std::to_string(static_cast<std::uint32_t>(value));
  };
  return "A service that cannot start stops with its own exit code (sc query NAME shows it as\n"
         "SERVICE_EXIT_CODE): " + code(ServiceExitCode::ModuleUnusable) + " the module, " +
         code(ServiceExitCode::NoToken) + " no token, " + code(ServiceExitCode::CannotListen) +
         " the address, " + code(ServiceExitCode::LogFileUnusable) + " the log file, " +
         code(ServiceExitCode::Failed) + " anything not named here, " +
         code(ServiceExitCode::SettingsUnusable) + " the forwarding\nsettings of app.cfg;\n"
         "the Application log says why.\n";
}

// The command named by the first arguments; serving when they name none.
const CommandEntry& FindCommand(std::span<const std::string> arguments, std::size_t& words) {
  words = 0;
  for (const CommandEntry& entry : kCommands) {
    if (const std::size_t count = WordsOf(entry, arguments); count > 0) {
      if (!Offered(entry))
        throw UsageError("command " + std::string(entry.word) +
                         " is not available on this system");
      words = count;
      return entry;
    }
  }
  // The first word of commands of several words ("service") names none of them alone.
  std::string choices;
  bool offered = false;
  for (const CommandEntry& entry : kCommands) {
    const std::size_t space = entry.word.find(' ');
    if (space == std::string_view::npos || arguments.empty() ||
        arguments.front() != entry.word.substr(0, space))
      continue;
    offered = offered || Offered(entry);
    choices += (choices.empty() ? "" : ", ") + std::string(entry.word.substr(space + 1));
  }
  if (!choices.empty())
    throw UsageError(offered ? arguments.front() + " needs one of: " + choices
                             : "command " + arguments.front() + " is not available on this system");
  return kCommands[0];
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string> arguments, unsigned defaultThreads) {
  std::size_t words = 0;
  const CommandEntry& command = FindCommand(arguments, words);
  CommandLine line;
  line.command = command.command;
  line.serve.threads = defaultThreads;
  ReadCommandLine(command, arguments.subspan(words), line);
  if (line.command == Command::Help) line.helpOf = command.command;
  return line;
}

std::string HelpText(unsigned defaultThreads) {
  std::string usage;
  for (const CommandEntry& command : kCommands)
    if (Offered(command)) usage += UsageEntry(command, kUsageColumn, defaultThreads);
  std::string commandOptions;
  for (const CommandEntry& command : kCommands) {
    if (command.word.empty() || !Offered(command)) continue;
    commandOptions += "\nOptions of " + std::string(command.word) + ":\n" +
                      OptionsHelp(command.options, HelpSection::Options,
                                  HelpColumn(HelpSection::Options), defaultThreads);
  }
  const std::size_t optionsColumn = HelpColumn(HelpSection::Options);
  const std::size_t limitsColumn = HelpColumn(HelpSection::Limits);
  return "wxhost: the HTTP/1.1 server that loads a web-application module (wxmodule) and serves "
         "it.\n"
         "Each request is handed to the module as a request packet; its reply packet becomes the\n"
         "response. Plain HTTP only: put a reverse proxy in front for HTTPS.\n"
         "\n"
         "Usage:\n" +
         usage +
         "\n"
         "Options:\n" +
         OptionsHelp(kServeOptions, HelpSection::Options, optionsColumn, defaultThreads) +
         "\n"
         "Limits (requests beyond them get an answer and the server goes on serving):\n" +
         LimitsHelp() +
         OptionsHelp(kServeOptions, HelpSection::Limits, limitsColumn, defaultThreads) +
         commandOptions +
         "\n"
         "A failure inside the module answers 500 with a generic body; the module's message goes "
         "to\n"
         "stderr, with the server's other diagnostics.\n"
         "\n"
         "Exit status: 0 after a clean stop, 1 when the module or the address cannot be used,\n"
         "2 for a wrong command line.\n" +
         (kUnixSockets ? std::string() : ServiceExitCodesHelp()) +
         "\n"
         "Examples:\n"
         "  wxhost                                   serve the " +
         std::string(kModuleFileName) +
         " beside wxhost on 127.0.0.1:8888\n"
         "  wxhost --bind 0.0.0.0 --port 80 --access-log\n"
         "  wxhost --port 8881 --access-log --trusted-proxy 127.0.0.1    behind nginx on this "
         "machine\n" +
         (kUnixSockets
              ? "  wxhost --listen unix:/run/wxhost/a.sock --socket-group www-data --trusted-proxy "
                "unix\n"
                "                                           the same, reachable by nginx alone\n"
              : "") +
         "  wxhost --module " + (kUnixSockets ? "/opt/wx/" : "C:\\wx\\") +
         std::string(kModuleFileName) +
         " --threads 4\n"
         "  wxhost sign http://127.0.0.1:8888/wxapi.php\n"
         "  wxhost check https://your.host/wxapi.php    when the console says verification "
         "failed\n" +
         (kUnixSockets ? "  curl \"$(wxhost sign http://127.0.0.1:8888/wxapi.php)\"\n"
                       : "  wxhost service install --port 8881 --log-file "
                         "C:\\ProgramData\\wxhost\\wxhost.log\n"
                         "  net start wxhost                         then: net stop wxhost, and\n"
                         "                                           wxhost service uninstall\n");
}

std::string HelpText(Command command, unsigned defaultThreads) {
  for (const CommandEntry& entry : kCommands)
    if (entry.command == command && !entry.word.empty() && Offered(entry))
      return "wxhost " + std::string(entry.word) +
             " (wxhost --help lists every command and the server's options)\n\n" +
             CommandHelp(entry, kUsageColumn, HelpColumn(HelpSection::Options), defaultThreads);
  return HelpText(defaultThreads);
}

std::string HelpCommandFor(std::span<const std::string> arguments) {
  try {
    std::size_t words = 0;
    const CommandEntry& command = FindCommand(arguments, words);
    if (!command.word.empty()) return "wxhost " + std::string(command.word) + " --help";
  } catch (const UsageError&) {
    // Words that name no command offered here: the server's help lists the commands.
  }
  return "wxhost --help";
}

std::filesystem::path PathFromArgument(const std::string& argument) {
  return PathFromText(argument);
}

}  // namespace host
