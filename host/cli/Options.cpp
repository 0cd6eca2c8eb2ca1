/*
 * Describes every wxhost command as data, and turns a command line into a CommandLine and the
 * tables into help text. Each option row pairs its name with a setter, built from templates that
 * parse the value and store it through a chain of member pointers. kCommands ties these tables to
 * the commands, their argument setters and their finish checks. ParseCommandLine picks the command
 * by its leading words with FindCommand, seeds the defaults and hands the rest to ReadCommandLine.
 * HelpText fills the help's brace names from Values and lays out the same tables, so reading and
 * help cannot drift apart.
 */
#include "host/cli/Options.h"

#include <boost/asio/ip/address.hpp>
#include <charconv>
#include <chrono>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>

#include "host/base/PathText.h"
#include "host/cli/CommandTable.h"
#include "host/service/ServiceExitCode.h"
#include "host/service/ServiceName.h"

namespace host {
namespace {

#ifdef _WIN32
// Decided at compile time. It selects the help phrases that mention Unix-domain sockets and
// whether "unix" is accepted as a trusted proxy.
constexpr bool kUnixSockets = false;
#else
constexpr bool kUnixSockets = true;
#endif

// from_chars must consume the whole text. "12x" stops at 'x' and is refused; a leading sign or
// space does not parse; a value beyond uint64 fails with out of range. Example: --port 70000 with
// high 65535 throws "needs a whole number from 0 to 65535, not '70000'".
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

// The returned string is the text as typed. For IPv4 the read-back comparison makes it equal to
// Asio's own form; IPv6 text is kept as given.
std::string ParseBindAddress(const std::string& text) {
  boost::system::error_code error;
  const auto address = boost::asio::ip::make_address(text, error);
  // On Windows Asio reads addresses with WSAStringToAddressA, which also takes the short and
  // octal forms ("1.2.3" is 1.2.0.3); only the dotted quad that reads back the same is taken.
  if (error || (address.is_v4() && address.to_string() != text))
    throw UsageError("option --bind needs an IPv4 or IPv6 address, not '" + text + "'");
  return text;
}

// "unix:" alone is refused because its path would be empty; "unix:/run/a.sock" yields
// "/run/a.sock". On Windows the form is checked first, so a malformed value gets the format
// message and a well-formed one the not-available message.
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
  // rfind splits at the last colon, so "[::1]:9100" gives host "[::1]" and port "9100". colon == 0
  // refuses ":9100", which has no host.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0)
    throw UsageError("option --status needs ADDR:PORT on loopback (127.0.0.1:9100, [::1]:9100) or "
                     "unix:PATH, not '" + text + "'");
  std::string host = text.substr(0, colon);
  // Brackets are stripped from an IPv6 host. An unbracketed host that still holds ':' (as in
  // "::1:9100") is refused, since its port could not be told apart.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    throw UsageError("option --status: an IPv6 address goes in brackets, as in [::1]:9100, not '" +
                     text + "'");
  }
  boost::system::error_code error;
  const auto address = boost::asio::ip::make_address(host, error);
  // The same dotted-quad read-back rule as --bind, and it is applied before the loopback test.
  if (error || (address.is_v4() && address.to_string() != host))
    throw UsageError("option --status needs an IP address before the port, not '" + text + "'");
  if (!address.is_loopback())
    throw UsageError("option --status serves this machine only: it needs a loopback address "
                     "(127.0.0.1, ::1) or unix:PATH, not '" + text + "'");
  status.address = host;
  status.port = static_cast<std::uint16_t>(ParseNumber("--status", text.substr(colon + 1), 0, 65535));
  return status;
}

// The value is read in base 8 with at most four digits, and must not exceed 0777, so only
// permission bits pass. "0660" and "660" give the same mode; "1777" has four digits but exceeds
// 0777; "8" does not parse in base 8.
unsigned ParseSocketMode(const std::string& text) {
  unsigned mode = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), mode, 8);
  if (text.empty() || text.size() > 4 || error != std::errc() || end != text.data() + text.size() ||
      mode > 0777)
    throw UsageError("option --socket-mode needs an octal file mode such as 0660, not '" + text + "'");
  return mode;
}

// The match is exact and case-sensitive: "Safe" is refused.
message::MessageMode ParseMode(const std::string& option, const std::string& text) {
  if (text == "plain") return message::MessageMode::Plain;
  if (text == "compatible") return message::MessageMode::Compatible;
  if (text == "safe") return message::MessageMode::Safe;
  throw UsageError("option " + option + " needs plain, compatible or safe, not '" + text + "'");
}

// Where sockets are missing, "unix" is refused before TrustedProxies sees it. The InvalidAddress
// text is appended to a hint listing the forms this build accepts.
void AddTrustedProxy(const std::string& value, TrustedProxies& proxies) {
  if (!kUnixSockets && value == "unix")
    throw UsageError(
        "option --trusted-proxy unix: Unix-domain sockets are not available on "
        "this system");
  try {
    proxies.Add(value);
  } catch (const InvalidAddress& error) {
    throw UsageError(std::string("option --trusted-proxy needs an IPv4 or IPv6 address") +
                     (kUnixSockets ? ", a prefix such as 10.0.0.0/8, or unix: "
                                   : " or a prefix such as 10.0.0.0/8: ") +
                     error.what());
  }
}

// The same conversion as ParseCheckArguments, so a bad URL reads alike through either path.
CheckUrl ParseCheckArgument(const std::string& value) {
  try {
    return ParseCheckUrl(value);
  } catch (const InvalidCheckUrl& error) {
    throw UsageError("check: '" + value + "': " + error.what());
  }
}

// The field that a row sets, named by the members that lead to it from the command line.
// clang-format off
template <auto... Members>
auto& Field(CommandLine& line) { return (line .* ... .* Members); }
// clang-format on
template <auto... Members>
using FieldType =
    std::remove_reference_t<decltype(Field<Members...>(std::declval<CommandLine&>()))>;

// The setters of the rows: what the value is read as, and the field it goes to.
template <auto... Members>
void Path(const GivenValue& given) {
  // Field folds the member pointers from the left: Field<&CL::serve, &SO::module>(line) is
  // line.serve.module, and three pointers reach a limit such as line.serve.limits.maxConnections.
  Field<Members...>(given.line) = PathFromArgument(given.value);
}
template <auto... Members>
void NonEmptyPath(const GivenValue& given) {
  // "--log-file=" gives an empty value that is refused here; plain Path passes an empty value on
  // to PathFromArgument.
  if (given.value.empty()) throw UsageError("option " + given.option + " needs a path");
  Path<Members...>(given);
}
template <auto... Members>
void Flag(const GivenValue& given) {
  // Flag rows have an empty valueName, so ReadCommandLine has already refused "--access-log=x"
  // through NoValue.
  Field<Members...>(given.line) = true;
}
template <std::uint64_t Low, std::uint64_t High, auto... Members>
void Number(const GivenValue& given) {
  // The range check runs on uint64_t, and the cast to the field's own type comes after it, so Low
  // and High bound what reaches the field.
  Field<Members...>(given.line) =
      static_cast<FieldType<Members...>>(ParseNumber(given.option, given.value, Low, High));
}
template <std::uint64_t Low, auto... Members>
void Milliseconds(const GivenValue& given) {
  // The number is taken as milliseconds. Every timeout shares the upper bound kMaxTimeoutOptionMs,
  // while Low is per row (1, or kMinPlatformWaitOption for --platform-wait-ms).
  Field<Members...>(given.line) =
      std::chrono::milliseconds(ParseNumber(given.option, given.value, Low, kMaxTimeoutOptionMs));
}
template <Command command>
void Run(const GivenValue& given) {
  // Changing line.command is what makes ReadCommandLine stop at --help or --version.
  // ParseCommandLine then records which command's help was asked for.
  given.line.command = command;
}
// --bind and --port ask for the TCP port beside a Unix-domain socket.
template <auto Setter>
void Tcp(const GivenValue& given) {
  // seen.tcp is set only after the wrapped setter has accepted the value. FinishServing reads it
  // to keep TCP listening beside --listen.
  Setter(given);
  given.seen.tcp = true;
}

void SetBind(const GivenValue& g) { g.line.serve.bindAddress = ParseBindAddress(g.value); }
void SetListen(const GivenValue& g) {
  g.line.serve.unixSocket = ParseUnixSocket(g.option, g.value);
}
void SetSocketMode(const GivenValue& g) { g.line.serve.socketMode = ParseSocketMode(g.value); }
// An empty group name, as in "--socket-group=", is refused here instead of reaching the socket's
// setup.
void SetSocketGroup(const GivenValue& g) {
  if (g.value.empty()) throw UsageError("option --socket-group needs a group name");
  g.line.serve.socketGroup = g.value;
}
// Each --trusted-proxy adds to the same TrustedProxies, which is how repeating the option names
// several proxies.
void SetTrustedProxy(const GivenValue& g) { AddTrustedProxy(g.value, g.line.serve.trustedProxies); }
void SetStatus(const GivenValue& g) { g.line.serve.status = ParseStatus(g.value); }
void SetMode(const GivenValue& g) { g.line.check.mode = ParseMode(g.option, g.value); }
void SetSignUrl(const GivenValue& g) { g.line.sign.url = g.value; }
// The check URL is parsed at once, so a malformed URL is a usage error quoting the argument rather
// than a failure of the check.
void SetCheckUrl(const GivenValue& g) { g.line.check.url = ParseCheckArgument(g.value); }
void SetServiceName(const GivenValue& g) {
  // IsServiceName decides; the message states the rule with kMaxServiceNameLength, so it follows
  // that constant.
  if (!IsServiceName(g.value))
    throw UsageError("option " + g.option + " needs 1 to " + std::to_string(kMaxServiceNameLength) +
                     " ASCII letters, digits, '-', '_' or '.', not '" + g.value + "'");
  g.line.service.name = g.value;
}

using CL = CommandLine;
using SO = ServeOptions;
using SL = ServerLimits;
using CO = CheckOptions;
// The help section of a row: the options, or the limits.
constexpr auto kOption = HelpSection::Options;
constexpr auto kLimit = HelpSection::Limits;
// Short names keep the table rows below on one line each; rows that omit the last two fields get
// Everywhere and Text.
constexpr auto kAll = Availability::Everywhere;
constexpr auto kUnix = Availability::UnixSocketSystems;
constexpr auto kPath = ValueKind::Path;

// clang-format off
// Every option of the serving command line, in the order of the help text: name, value, section,
// setter, help, where offered, kind of value.
constexpr OptionEntry kServeOptions[] = {
    {"--module", "PATH", kOption, Path<&CL::serve, &SO::module>, "the module to load (default: {module} beside wxhost)", kAll, kPath},
    {"--bind", "ADDR", kOption, Tcp<SetBind>, "address to listen on (default: {bind}, loopback only: the server is meant to sit behind a reverse proxy; --bind 0.0.0.0 listens on every interface)"},
    {"--port", "N", kOption, Tcp<Number<0, 65535, &CL::serve, &SO::port>>, "port to listen on (default: {port}; 0 lets the system choose one); the chosen address is printed as \"listening on ADDR:PORT\""},
    {"--listen", "unix:PATH", kOption, SetListen, "listen on a Unix-domain socket at PATH instead of the port (on both when --bind or --port is given too), printed as \"listening on unix:PATH\". Its file gets mode --socket-mode MODE (default: {socket-mode}: owner and group) and group --socket-group NAME (default: the server's), and is removed at exit; a file left by a server that is gone is replaced. It is made in a folder of its own beside PATH and put there, replacing nothing, once it listens. Its peers have the address \"unix\".", kUnix},
    {"--socket-mode", "MODE", kOption, SetSocketMode, "", kUnix},
    {"--socket-group", "NAME", kOption, SetSocketGroup, "", kUnix},
    {"--threads", "N", kOption, Number<1, kMaxThreads, &CL::serve, &SO::threads>, "threads serving requests (default: one per core, here {threads})"},
    {"--access-log", "", kOption, Flag<&CL::serve, &SO::accessLog>, "one line per request on stdout, in the Common Log Format"},
    {"--trusted-proxy", "ADDR", kOption, SetTrustedProxy, "a reverse proxy whose forwarding headers are believed: an IPv4 or IPv6 address or a prefix such as 10.0.0.0/8{proxy-unix}; repeat for several (default: none). Its connections count only against --max-connections. A request from such a peer is taken to come from the right-most X-Forwarded-For entry that is not a trusted proxy (else X-Real-IP), and over HTTPS when the last X-Forwarded-Proto is https: the module sees that address and marks its session cookie Secure, and the access log shows the client. From other peers these headers are passed on but not believed. Trailer fields are never read."},
    {"--status", "ADDR:PORT", kOption, SetStatus, "serve the server's figures at /metrics in the Prometheus text format, on a loopback address only (127.0.0.1:9100, [::1]:9100; port 0 lets the system choose one){status-unix}, printed as \"status on ADDR\"; never on the port that serves the module (default: off). At most {status-connections} connections at once, each given {status-timeout} ms for a request of at most {status-request} bytes and its answer, apart from the connection limits below. A connection beyond takes the place of one that has not yet sent its whole request: {status-gives-way}; while every one is being answered, it is closed at once"},
    {"--log-file", "PATH", kOption, NonEmptyPath<&CL::serve, &SO::logFile>, "also write the diagnostics (the server's and the module's) to PATH, appending; before a line would take it past --log-file-max-bytes N (default: {log-file-bytes}, at least {log-file-least}) it is renamed PATH.1 (PATH.1 to PATH.2 and so on, {log-files} are kept). A line longer than {log-line} bytes is cut there and says so", kAll, kPath},
    {"--log-file-max-bytes", "N", kOption, Number<kMinLogFileBytesOption, kMaxLogFileBytesOption, &CL::serve, &SO::logFileMaxBytes>, ""},
    {"--help", "", kOption, Run<Command::Help>, "this text"},
    {"--version", "", kOption, Run<Command::Version>, "the version"},
    // Below one body's limit, such a body would be refused for good, not until others end.
    {"--max-body-bytes-total", "N", kLimit, Number<kMaxBodyBytes, kMaxBodyBytesTotalOption, &CL::serve, &SO::limits, &SL::maxBodyBytesTotal>, "bytes of bodies held by all requests at once (default: {body-total}); a body beyond gets 503 with Retry-After: {retry-after}"},
    {"--max-waiting-answer-bytes-total", "N", kLimit, Number<1, kMaxBodyBytesTotalOption, &CL::serve, &SO::limits, &SL::maxWaitingAnswerBytesTotal>, "bytes of answers that all connections hold while their clients have not taken them (default: {waiting-total}); while they are over it, a new request gets 503 with Retry-After: {retry-after}"},
    {"--header-timeout-ms", "N", kLimit, Milliseconds<1, &CL::serve, &SO::limits, &SL::headerTimeout>, "time to receive the headers, and for a new connection's first request (default: {header-timeout}; 408)"},
    {"--body-timeout-ms", "N", kLimit, Milliseconds<1, &CL::serve, &SO::limits, &SL::bodyTimeout>, "time to receive the body (default: {body-timeout}; 408)"},
    {"--idle-timeout-ms", "N", kLimit, Milliseconds<1, &CL::serve, &SO::limits, &SL::idleTimeout>, "idle time of a kept-alive connection (default: {idle-timeout})"},
    {"--write-timeout-ms", "N", kLimit, Milliseconds<1, &CL::serve, &SO::limits, &SL::writeTimeout>, "time to write one response (default: {write-timeout})"},
    {"--max-connections", "N", kLimit, Number<1, kMaxConnectionsOption, &CL::serve, &SO::limits, &SL::maxConnections>, "open connections; further ones are closed at once (default: {connections})"},
    {"--max-connections-per-client", "N", kLimit, Number<1, kMaxConnectionsOption, &CL::serve, &SO::limits, &SL::maxConnectionsPerClient>, "open connections from one client: an IPv4 address, or an IPv6 /64; trusted proxies exempt; further ones are closed at once (default: {connections-per-client})"},
    {"--shutdown-grace-ms", "N", kLimit, Milliseconds<1, &CL::serve, &SO::limits, &SL::shutdownGrace>, "{stop-signals}, time given to requests in flight before the server stops anyway (default: {shutdown-grace})"},
    {"--platform-wait-ms", "N", kLimit, Milliseconds<kMinPlatformWaitOption, &CL::serve, &SO::platformWait>, "with forwarding of messages on (app.cfg, [Forward] URL): the messaging platform's wait for the answer to each attempt of a message (default: {platform-wait}, the platform's). For tests only: another wait than the platform's answers too early or leaves attempts unanswered for nothing"},
};

// Sign reads only --module and --help; its URL comes through the command's argument setter.
constexpr OptionEntry kSignOptions[] = {
    {"--module", "PATH", kOption, Path<&CL::sign, &SignOptions::module>, "the module that signs, with the token of its app.cfg (default: {module} beside wxhost)"},
    {"--help", "", kOption, Run<Command::Help>, "this text"},
};

// The combinations among these rows (--token-file with --module, --settings and --mode without
// --message) are refused by FinishCheck, not by the setters.
constexpr OptionEntry kCheckOptions[] = {
    {"--module", "PATH", kOption, Path<&CL::check, &CO::module>, "the module that signs, with the token of its app.cfg (default: {module} beside wxhost)"},
    {"--token-file", "FILE", kOption, Path<&CL::check, &CO::tokenFile>, "sign here with the token of FILE, a file holding only the token (at most {token-file} bytes), instead of the module's"},
    {"--ca-file", "FILE", kOption, Path<&CL::check, &CO::caFile>, "trust the certificate authorities of FILE (PEM) besides the system's"},
    {"--any-port", "", kOption, Flag<&CL::check, &CO::anyPort>, "check a port other than 80 and 443 too, with a warning: the platform calls no others"},
    {"--message", "", kOption, Flag<&CL::check, &CO::message>, "instead of the address check, post a signed text message as the platform does (docs/messages.md), encrypted when the settings hold an EncodingAESKey, and say what is wrong with the answer: status 200 within {answer-deadline} s, then no reply, or a reply in the mode (its signature, key, AppID and addressee checked)"},
    {"--settings", "FILE", kOption, Path<&CL::check, &CO::settings>, "with --message: [WX] Token, AppID and EncodingAESKey from FILE (of app.cfg's form) instead of app.cfg beside the module"},
    {"--mode", "MODE", kOption, SetMode, "with --message: plain, compatible or safe (default: safe with an EncodingAESKey, plain without)"},
    {"--help", "", kOption, Run<Command::Help>, "this text"},
};

constexpr OptionEntry kServiceOptions[] = {
    {"--name", "NAME", kOption, SetServiceName, "the service's name (default: {service}), also its event source and its account's (NT SERVICE\\NAME)"},
    {"--help", "", kOption, Run<Command::Help>, "this text"},
};

// Copies the --name and --help rows of kServiceOptions, so their texts stay identical. The added
// --module row writes serve.module. The order --name, --module, --help is the help's order.
constexpr OptionEntry kServicePrepareOptions[] = {
    kServiceOptions[0],
    {"--module", "PATH", kOption, Path<&CL::serve, &SO::module>, "the module whose app.cfg beside it is prepared (default: {module} beside wxhost)", kAll, kPath},
    kServiceOptions[1],
};
// clang-format on

// The values of the names in braces in the help texts.
HelpValues Values(unsigned defaultThreads) {
  const auto ms = [](std::chrono::milliseconds value) { return std::to_string(value.count()); };
  // digits[0] is '0' and the mode is written after it in base 8, so 0640 prints as "0640".
  // to_chars' ptr marks the end of the digits.
  const auto octal = [](unsigned mode) {
    char digits[8] = {'0'};
    return std::string(digits, std::to_chars(digits + 1, digits + sizeof digits, mode, 8).ptr);
  };
  std::string restartDelays;
  // Example: delays {5, 10, 30} give "5, 10, then 30", and " s" is added where the value is
  // stored; a single delay gives just "5".
  for (std::size_t i = 0; i < kServiceRestartDelays.size(); ++i)
    restartDelays += (i == 0                                  ? ""
                      : i + 1 == kServiceRestartDelays.size() ? ", then "
                                                              : ", ") +
                     std::to_string(kServiceRestartDelays[i].count());
  // Every brace name used in the tables' texts needs a key here. One that is missing stays in
  // braces in the help, since Filled leaves unknown names as written.
  return {
      {"module", std::string(kModuleFileName)},
      {"bind", std::string(kDefaultBindAddress)},
      {"port", std::to_string(kDefaultPort)},
      {"socket-mode", octal(kDefaultSocketMode)},
      {"threads", std::to_string(defaultThreads)},
      {"proxy-unix", kUnixSockets ? ", or unix for every peer on the --listen socket (only the "
                                    "processes that its file mode lets in, while 127.0.0.1 trusts "
                                    "every local process)"
                                  : " (127.0.0.1 trusts every local process)"},
      {"status-unix", kUnixSockets ? " or on a Unix-domain socket (--status unix:PATH, mode " +
                                         octal(kStatusSocketMode) + ")"
                                   : ""},
      {"status-connections", std::to_string(kMaxStatusConnections)},
      {"status-timeout", std::to_string(kStatusTimeout.count())},
      {"status-request", std::to_string(kMaxStatusRequestBytes)},
      {"status-gives-way", kUnixSockets ? "on a Unix-domain socket the oldest of its own process, "
                                          "else of its own user, else the oldest of all; on a "
                                          "port the oldest"
                                        : "the oldest"},
      {"log-file-bytes", std::to_string(kDefaultLogFileMaxBytes)},
      {"log-file-least", std::to_string(kMinLogFileBytesOption)},
      {"log-files", std::to_string(kLogFileKeptGenerations)},
      {"log-line", std::to_string(kMaxLogLineBytes)},
      {"body-total", std::to_string(kMaxBodyBytesTotal)},
      {"waiting-total", std::to_string(kMaxWaitingAnswerBytesTotal)},
      {"retry-after", std::to_string(kSpentBudgetRetryAfter.count())},
      {"header-timeout", ms(kHeaderTimeout)},
      {"body-timeout", ms(kBodyTimeout)},
      {"idle-timeout", ms(kIdleTimeout)},
      {"write-timeout", ms(kWriteTimeout)},
      {"connections", std::to_string(kMaxConnections)},
      {"connections-per-client", std::to_string(kMaxConnectionsPerClient)},
      {"stop-signals", kUnixSockets ? "on SIGINT or SIGTERM"
                                    : "on Ctrl+C or when the console closes (a service: when it is "
                                      "stopped)"},
      {"shutdown-grace", ms(kShutdownGrace)},
      {"platform-wait", ms(kPlatformAnswerWait)},
      {"token-file", std::to_string(kCheckMaxTokenFileBytes)},
      {"answer-deadline", std::to_string(kCheckAnswerDeadline.count())},
      {"give-up", std::to_string(kCheckGiveUpAfter.count())},
      {"service", std::string(kDefaultServiceName)},
      {"restart-delays", restartDelays + " s"},
      {"stop-wait",
       std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kServiceStopWait).count())},
      {"header-bytes", std::to_string(kMaxHeaderBytes)},
      {"header-fields", std::to_string(kMaxHeaderFields)},
      {"empty-lines", std::to_string(kMaxLeadingEmptyLines)},
      {"body-bytes", std::to_string(kMaxBodyBytes)},
      {"chunk-line", std::to_string(kMaxChunkLineBytes)},
  };
}

// --socket-mode and --socket-group are detected by differing from their defaults, so giving the
// default mode without --listen counts as not given.
void FinishServing(CommandLine& line, const Seen& seen) {
  if (line.serve.unixSocket.empty() &&
      (line.serve.socketMode != kDefaultSocketMode || !line.serve.socketGroup.empty()))
    throw UsageError("options --socket-mode and --socket-group need --listen unix:PATH");
  // The same default comparison decides whether --log-file-max-bytes was given. After the checks,
  // TCP stays on when there is no Unix socket or when --bind or --port asked for it.
  if (!line.serve.logFile && line.serve.logFileMaxBytes != kDefaultLogFileMaxBytes)
    throw UsageError("option --log-file-max-bytes needs --log-file PATH");
  // A Unix-domain socket replaces the TCP port, unless --bind or --port asks for that too.
  line.serve.listenTcp = line.serve.unixSocket.empty() || seen.tcp;
}

// `service install` and `service run` serve as wxhost does, as a service; the options given to
// install are the service's own.
void FinishServiceServing(CommandLine& line, const Seen& seen) {
  // FinishServing runs first, so services get the same socket and log-file checks and the same
  // listenTcp decision as the plain server.
  FinishServing(line, seen);
  if (line.serve.accessLog)
    throw UsageError("option --access-log writes to standard output, which a service does not "
                     "have");
  // Every given option except --name is kept in the order given, with its value and path flag, as
  // the options the service serves with. --name names the service itself.
  for (const GivenOption& option : line.given)
    if (option.name != "--name") line.service.servingOptions.push_back(option);
}

// The checks run in this order and the first that fails is thrown, so "--module --token-file
// --settings" reports the token conflict.
void FinishCheck(CommandLine& line, const Seen&) {
  if (line.check.module && line.check.tokenFile)
    throw UsageError(
        "check takes the token from --token-file or from the module's app.cfg "
        "(--module), not both");
  // Settings and mode are tested for presence, so giving --mode at all, even "safe", needs
  // --message.
  if (!line.check.message && (line.check.settings || line.check.mode))
    throw UsageError("options --settings and --mode need --message");
  if (line.check.module && line.check.settings)
    throw UsageError(
        "check --message takes its settings from --settings FILE or from the "
        "module's app.cfg (--module), not both");
}

// The exit status of a command that does one thing.
constexpr std::string_view kDoneOrNot =
    "0 when it is done; 1 when it cannot be, the reason on stderr; 2 for a wrong command line.";

// clang-format off
// The commands, serving first; the reader picks one by its first arguments.
const CommandEntry kCommands[] = {
    {Command::Serve, "", "", nullptr, "", kServeOptions, FinishServing, "serve the module", "", ""},
    {Command::Sign, "sign", "URL", SetSignUrl, "sign needs the URL to sign, e.g. http://127.0.0.1:8888/wxapi.php", kSignOptions, nullptr,
     "print URL with a fresh timestamp, nonce, echostr and the signature, as the messaging platform's address check sends it: the module signs with the token of its app.cfg and must answer the URL with the echostr, else nothing is printed and the reason goes to stderr; the token itself is never printed",
     "0 when the URL is printed; 1 when the module cannot sign (it cannot be loaded, its app.cfg has no token) or does not answer the signed URL with the echostr, the reason on stderr; 2 for a wrong command line.",
     kUnixSockets ? "  curl \"$(wxhost sign http://127.0.0.1:8888/wxapi.php)\"\n"
                    "  wxhost sign https://your.host/wxapi.php --module /opt/wx/wxmodule.so\n"
                  : "  wxhost sign http://127.0.0.1:8888/wxapi.php\n"
                    "  wxhost sign https://your.host/wxapi.php --module C:\\wx\\wxmodule.dll\n"},
    {Command::Check, "check", "URL", SetCheckUrl, "check needs the interface address, e.g. https://your.host/wxapi.php", kCheckOptions, FinishCheck,
     "check the interface address URL from this machine as the platform does when its console saves it, and say what would fail: the scheme and port, the name, the certificate (the system's authorities and --ca-file's), a signed request (status 200, no redirect, exactly the echostr within {answer-deadline} s), and no echostr for unsigned and wrongly signed ones. It signs with the token of --token-file, else through the module; the token is never printed. Its requests take at most {give-up} s together once the name is resolved. With --message, a message is posted instead (below)",
     "0 when the platform's check would pass; 1 when it would not (the lines marked FAIL say why); 2 for a wrong command line.",
     "  wxhost check https://your.host/wxapi.php\n"
     "  wxhost check http://127.0.0.1:8888/wxapi.php --any-port   this machine's server\n"
     "  wxhost check https://your.host/wxapi.php --token-file token.txt\n"
     "                                     from a machine without the module: a file\n"
     "                                     that holds only the token\n"},
    {Command::ServiceInstall, "service install", "", nullptr, "", kServiceOptions, FinishServiceServing,
     "make wxhost the Windows service NAME, serving the module with the options given (those of serving): it starts with the machine, runs as the account NT SERVICE\\NAME and is started again after a failure (after {restart-delays}). First prepares app.cfg as service prepare does. The diagnostics, the server's and the module's, go to the Application log (source NAME) and to --log-file if given. Then: net start NAME",
     kDoneOrNot,
     "  wxhost service install --port 8881 --log-file C:\\ProgramData\\wxhost\\wxhost.log\n"
     "  net start wxhost\n",
     kServeOptions, Availability::Windows},
    {Command::ServiceUninstall, "service uninstall", "", nullptr, "", kServiceOptions, nullptr,
     "stop the service NAME if it runs (waiting up to {stop-wait} s), then remove it and its event source; app.cfg stays as it is",
     kDoneOrNot, "  wxhost service uninstall --name wxhost-b\n", {}, Availability::Windows},
    {Command::ServiceStop, "service stop", "", nullptr, "", kServiceOptions, nullptr,
     "stop the service NAME if it runs and wait (up to {stop-wait} s) until its process has ended, so that its files are no longer in use (the installer runs it before it removes or replaces them)",
     kDoneOrNot, "  wxhost service stop --name wxhost\n", {}, Availability::Windows},
    {Command::ServicePrepare, "service prepare", "", nullptr, "", kServicePrepareOptions, nullptr,
     "create app.cfg beside the module when it is missing, with a new random token (section [WX], key Token; never shown), and let only Administrators, SYSTEM and NT SERVICE\\NAME read it. An existing app.cfg keeps its content; who may read it is tightened only when it allows more, and said",
     kDoneOrNot, "  wxhost service prepare --name wxhost\n", {}, Availability::Windows},
    {Command::ServiceRun, "service run", "", nullptr, "", kServiceOptions, FinishServiceServing,
     "what the service manager starts (the command line that service install registers): serves as a service, and drains on a stop or a shutdown as on Ctrl+C",
     "the service's exit code, which sc query NAME shows as SERVICE_EXIT_CODE: 0 after a stop, 1 the module, 2 no token, 3 the address, 4 the log file, 5 anything else (the Application log says why); 2 too for a wrong command line, which the Application log names.",
     "", kServeOptions, Availability::Windows},
};

// The limits that are not options, before those that are: what is bounded, and how.
constexpr std::pair<std::string_view, std::string_view> kFixedLimits[] = {
    {"request line and headers", "at most {header-bytes} bytes and {header-fields} fields (431); a malformed request gets 400, one without Host (HTTP/1.1) or with two 400"},
    {"empty lines before it", "up to {empty-lines} are skipped (400 beyond)"},
    {"request body", "at most {body-bytes} bytes (413); Transfer-Encoding only \"chunked\" (501 for other codings, 400 beside Content-Length or in HTTP/1.0)"},
    {"chunk size line", "at most {chunk-line} bytes with its extensions (400)"},
    {"trailer section", "what the header section left of its bytes (at least a chunk line's), its fields counted with the headers' (431); trailer fields are dropped, never merged into the headers"},
};
// clang-format on

// How a service that stopped tells why (`sc query NAME`), on Windows.
std::string ServiceExitCodesHelp() {
  // Each ServiceExitCode is printed as its number through uint32_t, so the text follows the enum's
  // values. The paragraph is wrapped at column 0.
  const auto code = [](ServiceExitCode value) {
    return std::to_string(static_cast<std::uint32_t>(value));
  };
  return Wrapped(
             "A service that cannot start stops with its own exit code (sc query NAME shows "
             "it as SERVICE_EXIT_CODE): " +
                 code(ServiceExitCode::ModuleUnusable) + " the module, " +
                 code(ServiceExitCode::NoToken) + " no token, " +
                 code(ServiceExitCode::CannotListen) + " the address, " +
                 code(ServiceExitCode::LogFileUnusable) + " the log file, " +
                 code(ServiceExitCode::Failed) + " anything not named here, " +
                 code(ServiceExitCode::SettingsUnusable) +
                 " the forwarding settings of app.cfg; the Application log says why.",
             0) +
         "\n";
}

// The command named by the first arguments; serving when they name none.
const CommandEntry& FindCommand(std::span<const std::string> arguments, std::size_t& words) {
  // The first pass tries the commands in table order. Serving's empty word always gives 0 from
  // WordsOf, so it never matches here. A matched command that is not offered throws instead of
  // falling back to serving.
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
  // The second pass handles a known first word without a valid second one. "wxhost service" gives
  // "service needs one of: install, uninstall, stop, prepare, run" when any of them is offered,
  // and "command service is not available on this system" when none is.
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
  // Nothing matched, so all arguments are serving's and words stays 0: "wxhost --port 80" and even
  // "wxhost foo" go to ReadCommandLine as serving. There "foo" becomes an unexpected argument.
  return kCommands[0];
}

// A paragraph of the server's help, wrapped.
std::string Paragraph(const std::string& text) { return Wrapped(text, 0) + "\n"; }

}  // namespace

// ParseCommandLine matches the command, seeds defaults and reads the rest. For "wxhost check
// --help" the result has command Help and helpOf Check, so the caller can show check's own help.
CommandLine ParseCommandLine(std::span<const std::string> arguments, unsigned defaultThreads) {
  std::size_t words = 0;
  const CommandEntry& command = FindCommand(arguments, words);
  CommandLine line;
  line.command = command.command;
  // The defaults are seeded before reading. The setters overwrite them, and FinishServing's checks
  // compare against the defaults.
  line.serve.threads = defaultThreads;
  ReadCommandLine(command, arguments.subspan(words), line);
  if (line.command == Command::Help) line.helpOf = command.command;
  return line;
}

// The server's full help, built in this order: usage lines of the offered commands, serving's
// options, then the fixed limits followed by the option limits at kLimitsColumn. Each offered
// command's own options come next, then the closing paragraphs. The service exit codes appear only
// where Unix sockets are not, and the examples differ by platform.
std::string HelpText(unsigned defaultThreads) {
  const HelpValues values = Values(defaultThreads);
  std::string usage;
  for (const CommandEntry& command : kCommands)
    if (Offered(command)) usage += UsageEntry(command, values);
  std::string fixedLimits;
  for (const auto& [label, text] : kFixedLimits)
    fixedLimits += HelpEntry(label, Filled(text, values), kLimitsColumn);
  std::string commandOptions;
  for (const CommandEntry& command : kCommands) {
    if (command.word.empty() || !Offered(command)) continue;
    commandOptions += "\nOptions of " + std::string(command.word) + ":\n" +
                      OptionsHelp(command.options, HelpSection::Options, kOptionsColumn, values);
  }
  return Paragraph(
             "wxhost: the HTTP/1.1 server that loads a web-application module (wxmodule) "
             "and serves it. Each request is handed to the module as a request packet; its "
             "reply packet becomes the response. Plain HTTP only: put a reverse proxy in "
             "front for HTTPS.") +
         "\nUsage:\n" + usage + "\nOptions:\n" +
         OptionsHelp(kServeOptions, HelpSection::Options, kOptionsColumn, values) +
         "\nLimits (requests beyond them get an answer and the server goes on serving):\n" +
         fixedLimits + OptionsHelp(kServeOptions, HelpSection::Limits, kLimitsColumn, values) +
         commandOptions + "\n" +
         Paragraph(
             "A failure inside the module answers 500 with a generic body; the module's "
             "message goes to stderr, with the server's other diagnostics.") +
         "\n" +
         Paragraph(
             "Exit status: 0 after a clean stop, 1 when the module or the address cannot be "
             "used, 2 for a wrong command line.") +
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

// A command with words that this build offers gets its own help. Serving, or a command not
// offered, falls back to the full help.
std::string HelpText(Command command, unsigned defaultThreads) {
  for (const CommandEntry& entry : kCommands)
    if (entry.command == command && !entry.word.empty() && Offered(entry))
      return "wxhost " + std::string(entry.word) +
             " (wxhost --help lists every command and the server's options)\n\n" +
             CommandHelp(entry, Values(defaultThreads));
  return HelpText(defaultThreads);
}

// Names the help to suggest after a usage error. FindCommand's UsageError is swallowed, so
// arguments that name no offered command still lead to "wxhost --help".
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

// Arguments become paths only through PathFromText, so every path option and the service's given
// paths are converted the same way.
std::filesystem::path PathFromArgument(const std::string& argument) {
  return PathFromText(argument);
}

}  // namespace host
