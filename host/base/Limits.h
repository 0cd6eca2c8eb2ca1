// Every limit, bound and default of wxhost, named in one place. ServerLimits carries the values a
// running server uses; they start as these defaults and some can be changed on the command line.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace host {

// Where it listens. Loopback by default: the server is meant to sit behind a reverse proxy that
// terminates TLS; `--bind 0.0.0.0` exposes it on every interface.
inline constexpr std::string_view kDefaultBindAddress = "127.0.0.1";
inline constexpr std::uint16_t kDefaultPort = 8888;
inline constexpr unsigned kMaxThreads = 1024;

// The module loaded when --module is not given, looked for beside the wxhost executable.
#ifdef _WIN32
inline constexpr std::string_view kModuleFileName = "wxmodule.dll";
#else
inline constexpr std::string_view kModuleFileName = "wxmodule.so";
#endif

// Request size: request line and headers together, and the body.
inline constexpr std::size_t kMaxHeaderBytes = 8 * 1024;
inline constexpr std::size_t kMaxBodyBytes = 1024 * 1024;
// Header and trailer fields of one request together: each costs memory of its own beyond its bytes.
inline constexpr std::size_t kMaxHeaderFields = 100;
// A chunk's size line with its extensions. The trailer section, with the last chunk's line, may
// use what the header section left of kMaxHeaderBytes, and at least this much.
inline constexpr std::size_t kMaxChunkLineBytes = 4 * 1024;
// Empty lines (CRLF) skipped before a request line: some clients send one after a body.
inline constexpr std::size_t kMaxLeadingEmptyLines = 4;
// Bytes of request bodies that all connections together may hold; a body beyond it is refused
// with 503. Bytes of answers that all connections together hold while their clients have not
// taken them (a file of the document folder is up to 1 MiB); while they are over it, a new
// request is refused with 503. Both say when to try again with this Retry-After.
inline constexpr std::size_t kMaxBodyBytesTotal = 64 * 1024 * 1024;
inline constexpr std::size_t kMaxWaitingAnswerBytesTotal = 64 * 1024 * 1024;
inline constexpr std::chrono::seconds kSpentBudgetRetryAfter{5};

// Room given to the module for its reply (the exchange buffer is at least this large, and larger
// when the request packet needs more).
inline constexpr std::size_t kReplyCapacityBytes = 2 * 1024 * 1024;

// Time: to wait for the first request on a new connection and to receive a request's headers once
// its first byte has arrived; to receive the body; to wait for the next request on a kept-alive
// connection; to write one response; to drain a connection that is being closed after an error
// answer; to let requests in flight finish when the server is asked to stop.
inline constexpr std::chrono::milliseconds kHeaderTimeout{10'000};
inline constexpr std::chrono::milliseconds kBodyTimeout{30'000};
inline constexpr std::chrono::milliseconds kIdleTimeout{30'000};
inline constexpr std::chrono::milliseconds kWriteTimeout{30'000};
inline constexpr std::chrono::milliseconds kLingerTimeout{2'000};
inline constexpr std::chrono::milliseconds kShutdownGrace{10'000};
// How long a Windows console that is closing (or a logoff, a shutdown) is held while the server
// drains; the system may end the process sooner (about 5 s after a console window closes).
inline constexpr std::chrono::milliseconds kConsoleCloseWait = kShutdownGrace;

// Open connections; beyond this, new connections are closed at once. The same for one client
// address (trusted proxies are exempt: they carry many clients).
inline constexpr std::size_t kMaxConnections = 10'000;
inline constexpr std::size_t kMaxConnectionsPerClient = 256;

// A Unix-domain socket to listen on is made with this mode: the owner and its group (the reverse
// proxy's) may connect, no one else.
inline constexpr unsigned kDefaultSocketMode = 0660;
// A socket file already at the path is probed with a connect that never blocks; one that neither
// completes nor fails within this time is taken for a live server's (host/UnixSocketFile.h).
inline constexpr std::chrono::milliseconds kSocketProbeTimeout{1'000};
// Servers removing a stale socket file take a lock on its folder, waiting at most this long for
// it and looking this often.
inline constexpr std::chrono::milliseconds kSocketFolderLockWait{2'000};
inline constexpr std::chrono::milliseconds kSocketFolderLockPoll{10};
// Times a stale file is removed for the socket to take its place, before the path is given up
// (something puts a file there again each time).
inline constexpr unsigned kSocketPlacementAttempts = 3;

// Bytes asked of the socket per read. A connection waiting for its next request reads the first
// kFirstReadBytes of it into the connection itself, then the rest into a read buffer.
inline constexpr std::size_t kReadChunkBytes = 16 * 1024;
inline constexpr std::size_t kFirstReadBytes = 16;
// Answers to pipelined requests gathered before they are written together.
inline constexpr std::size_t kMaxGatheredBytes = 64 * 1024;
// Bytes read and thrown away while draining a connection that is being closed.
inline constexpr std::size_t kMaxLingerBytes = 4 * 1024 * 1024;
// Beyond this, the memory of a connection's answers written is given back rather than kept for
// the next ones.
inline constexpr std::size_t kKeptOutputCapacity = 4 * kMaxGatheredBytes;
// Buffers kept from one request to the next (a connection's read buffer, a thread's decoded
// request text and exchange buffer) give their memory back when a request made them larger than
// this, so that the memory of a burst of large requests returns once they are answered.
inline constexpr std::size_t kKeptBufferBytes = 64 * 1024;
// How often each server thread looks whether memory freed after large requests is to be given
// back to the system (only the thread itself can give back what it allocated).
inline constexpr std::chrono::seconds kFreeMemoryCheckPeriod{1};

// The status endpoint (--status): a few connections at once, each given this long to send its
// request (up to kMaxStatusRequestBytes) and read the answer. A connection beyond takes the place
// of the oldest one still waiting for its request (host/StatusSlots.h), or is closed at once when
// every one is being answered. It has limits of its own, so that nothing on the public port can
// use them up, and it is for this machine's monitoring: loopback or a Unix-domain socket, whose
// file gets this mode. Connections wait in the system's queue, up to the backlog, only for the
// moment until the endpoint takes them.
inline constexpr std::size_t kMaxStatusConnections = 4;
inline constexpr int kStatusListenBacklog = 64;
inline constexpr std::chrono::milliseconds kStatusTimeout{5'000};
inline constexpr std::size_t kMaxStatusRequestBytes = 8 * 1024;
inline constexpr unsigned kStatusSocketMode = 0660;
// Upper bounds of the buckets of the request duration histogram (the time from a request's last
// byte to its answer being ready to send): a request to the module takes some microseconds, one
// that waits on something a second or more.
inline constexpr std::array<std::chrono::nanoseconds, 17> kRequestDurationBuckets{
    std::chrono::microseconds(10),  std::chrono::microseconds(25),  std::chrono::microseconds(50),
    std::chrono::microseconds(100), std::chrono::microseconds(250), std::chrono::microseconds(500),
    std::chrono::milliseconds(1),   std::chrono::microseconds(2500), std::chrono::milliseconds(5),
    std::chrono::milliseconds(10),  std::chrono::milliseconds(25),  std::chrono::milliseconds(50),
    std::chrono::milliseconds(100), std::chrono::milliseconds(250), std::chrono::milliseconds(500),
    std::chrono::seconds(1),        std::chrono::milliseconds(2500)};

// `wxhost check`: the platform gives an interface address this long to answer its check; the
// check waits longer, up to kCheckGiveUpAfter, to tell a slow answer from none. An answer is read
// up to kCheckMaxAnswerBytes (the expected one is a short number). The tokens the platform's
// console takes are the module's rule as much as the check's: wxpacket/PlatformToken.h.
inline constexpr std::chrono::seconds kCheckAnswerDeadline{5};
inline constexpr std::chrono::seconds kCheckGiveUpAfter{10};
inline constexpr std::size_t kCheckMaxAnswerBytes = 64 * 1024;
// What `wxhost check` and `wxhost sign` show of an answer that is not the one expected: at most
// this many bytes of it, escaped (host/check/PrintableExcerpt.h).
inline constexpr std::size_t kAnswerExcerptBytes = 80;
// The rest of an answer is bounded too, so that a hostile endpoint cannot make the check hold more
// than these: the header (status line and fields) up to kCheckMaxHeaderBytes, and of a chunked
// body the chunk lines and the trailer section together up to kCheckMaxChunkFramingBytes. Only
// these wait unparsed for their end; body bytes are taken as they come. Interim answers (1xx)
// before the answer are skipped, up to kCheckMaxInterimAnswers of them, each bounded alike.
inline constexpr std::size_t kCheckMaxHeaderBytes = 8 * 1024;
inline constexpr std::size_t kCheckMaxChunkFramingBytes = 8 * 1024;
inline constexpr std::size_t kCheckMaxInterimAnswers = 5;
// A token file (--token-file) holds a token of at most 32 characters (wxpacket/PlatformToken.h);
// one longer than this is refused unread, whatever it is (a device, a log).
inline constexpr std::size_t kCheckMaxTokenFileBytes = 4 * 1024;
// On Windows, where the certificate store verifies the certificate: a CA file (--ca-file) is read
// up to this size (a system's whole bundle of authorities is some 200 KiB), and a look for the
// certificate's revocation waits at most kCheckRevocationLookupTimeout for its lists.
inline constexpr std::size_t kCheckMaxCaFileBytes = 4 * 1024 * 1024;
inline constexpr std::chrono::seconds kCheckRevocationLookupTimeout{5};

// Messages forwarded to the operator's app (docs/messages.md). A message's body is read up to
// kMaxMessageBodyBytes; its timestamp must lie within kMessageTimestampWindow of this machine's
// clock, either way. Its XML, and the app's reply, are read up to kMaxXmlFields elements below
// the root, kMaxXmlDepth levels and names of kMaxXmlNameBytes.
inline constexpr std::size_t kMaxMessageBodyBytes = 64 * 1024;
inline constexpr std::chrono::seconds kMessageTimestampWindow{300};
inline constexpr std::size_t kMaxXmlFields = 64;
inline constexpr std::size_t kMaxXmlDepth = 8;
inline constexpr std::size_t kMaxXmlNameBytes = 64;
// The console's EncodingAESKey: this many characters of Base64, which with one "=" decode to the
// 32 bytes of the AES-256 key. The platform's envelope pads to a multiple of kEnvelopeBlockBytes.
inline constexpr std::size_t kEncodingAesKeyLength = 43;
inline constexpr std::size_t kEnvelopeBlockBytes = 32;
// The platform waits kPlatformAnswerWait for an answer to each attempt and makes
// kPlatformAttempts attempts in all; an attempt is answered at the latest kMessageAnswerMargin
// before its wait ends, for the answer's way back. --platform-wait-ms changes the wait for tests
// only, from kMinPlatformWaitOption.
inline constexpr std::chrono::milliseconds kPlatformAnswerWait{5'000};
inline constexpr unsigned kPlatformAttempts = 3;
inline constexpr std::chrono::milliseconds kMessageAnswerMargin{500};
// An attempt left unanswered is closed this long after the platform's wait has ended: the platform
// has given up on it by then, so that a proxy in front never turns the close into an error answer.
inline constexpr std::chrono::milliseconds kMessageSilentGrace{1'000};
inline constexpr std::uint64_t kMinPlatformWaitOption = 1'000;
// Calls to the app under way at once; a message beyond gets the module's answer.
inline constexpr std::size_t kMaxMessagesInFlight = 1'000;
// The retry memory: messages remembered, for how long, and the bytes of their kept replies.
inline constexpr std::size_t kMaxRememberedMessages = 10'000;
inline constexpr std::chrono::seconds kMessageMemoryTime{600};
inline constexpr std::size_t kMaxRememberedReplyBytes = 32 * 1024 * 1024;
// The app's answer, bounded as `check` bounds a hostile server's: header, chunk framing, body
// (the reply) and interim answers.
inline constexpr std::size_t kMaxAppHeaderBytes = 8 * 1024;
inline constexpr std::size_t kMaxAppChunkFramingBytes = 8 * 1024;
inline constexpr std::size_t kMaxAppReplyBytes = 64 * 1024;
inline constexpr std::size_t kMaxAppInterimAnswers = 5;
// Upper bounds of the buckets of the app's time per call (docs/messages.md): a local app takes
// milliseconds, a slow one up to the platform's three waits.
inline constexpr std::array<std::chrono::milliseconds, 12> kAppDurationBuckets{
    std::chrono::milliseconds(1),    std::chrono::milliseconds(5),    std::chrono::milliseconds(10),
    std::chrono::milliseconds(25),   std::chrono::milliseconds(50),   std::chrono::milliseconds(100),
    std::chrono::milliseconds(250),  std::chrono::milliseconds(500),  std::chrono::milliseconds(1000),
    std::chrono::milliseconds(2500), std::chrono::milliseconds(5000), std::chrono::milliseconds(15000)};
// The settings file beside the module is read up to this size (as the module reads it).
inline constexpr std::size_t kMaxSettingsFileBytes = 1024 * 1024;
// Of an openid, only this many characters are ever logged.
inline constexpr std::size_t kLoggedOpenIdPrefix = 4;

// Diagnostics on stderr: lines a second from one place in the code (beyond, they are counted and
// summarised), and how much of a client's text (a request target) and of the module's error
// message one line quotes.
inline constexpr unsigned kMaxLogLinesPerSecond = 10;
inline constexpr std::size_t kMaxLoggedClientBytes = 256;
inline constexpr std::size_t kMaxLoggedModuleMessageBytes = 1024;

// Diagnostics carried on from stderr to a file (--log-file) and, for a Windows service, to the
// Event Log, by a thread of their own: a line longer than kMaxLogLineBytes is cut there and says
// so (a longer line is read on and counted, never held), and the pipe (of that size where the
// system lets it be chosen) is read kLogPipeReadBytes at a time; a writer waits while it is full.
// The file is renamed PATH.1 before a line would take it past its bound (--log-file-max-bytes,
// default kDefaultLogFileMaxBytes; PATH.1 becomes PATH.2 and so on), and kLogFileKeptGenerations
// renamed files are kept, the oldest dropped: the files of one log never take more than
// (kLogFileKeptGenerations + 1) times the bound, or a single cut line each, unless the file cannot
// be renamed (another program holds it open without letting it be): then it grows on, losing
// nothing, and the rotation is tried again each time it has grown by the bound.
inline constexpr std::size_t kMaxLogLineBytes = 16 * 1024;
inline constexpr std::size_t kLogPipeReadBytes = 4 * 1024;
inline constexpr std::uint64_t kDefaultLogFileMaxBytes = 10 * 1024 * 1024;
inline constexpr unsigned kLogFileKeptGenerations = 3;

// A Windows service (wxhost service install): its name when --name is not given, and the longest
// name taken (it is also a registry key and part of the service's account, NT SERVICE\NAME). The
// service manager is told that a start takes up to kServiceStartWaitHint; while the service
// drains it hears of its progress every kServiceCheckpointInterval, and that the stop takes the
// time left of the shutdown grace and kServiceStopMargin (also the margin of the time the system
// gives it before a shutdown). After a failure the service manager starts it again after the
// delays of kServiceRestartDelays (the first failure, the second, and every later one), counting
// failures afresh after kServiceFailureResetPeriod without one. `service stop` and `service
// uninstall` wait up to kServiceStopWait for a running service to stop and its process to end.
inline constexpr std::string_view kDefaultServiceName = "wxhost";
inline constexpr std::size_t kMaxServiceNameLength = 64;
inline constexpr std::chrono::milliseconds kServiceStartWaitHint{30'000};
inline constexpr std::chrono::milliseconds kServiceCheckpointInterval{1'000};
inline constexpr std::chrono::milliseconds kServiceStopMargin{5'000};
inline constexpr std::array<std::chrono::seconds, 3> kServiceRestartDelays{
    std::chrono::seconds(2), std::chrono::seconds(10), std::chrono::seconds(60)};
inline constexpr std::chrono::seconds kServiceFailureResetPeriod{24 * 3600};
inline constexpr std::chrono::milliseconds kServiceStopWait{120'000};
inline constexpr std::chrono::milliseconds kServiceStatePoll{250};

// Waits of the server itself: after a failed accept (most often out of file descriptors) before
// the next, between two warnings of one kind about refused connections, and between looks at the
// open connections while it stops.
inline constexpr std::chrono::milliseconds kAcceptRetryDelay{100};
inline constexpr std::chrono::seconds kRefusalWarningInterval{10};
inline constexpr std::chrono::milliseconds kStopPollInterval{20};

// The largest values the command line takes: a time-out (one day), a number of connections, and
// the room for bodies or answers held at once (1 TiB); the bounds of a log file's size (1 KiB,
// 1 TiB).
inline constexpr std::uint64_t kMaxTimeoutOptionMs = 24ull * 3600 * 1000;
inline constexpr std::uint64_t kMaxConnectionsOption = 1'000'000;
inline constexpr std::uint64_t kMaxBodyBytesTotalOption = std::uint64_t{1} << 40;
inline constexpr std::uint64_t kMinLogFileBytesOption = 1024;
inline constexpr std::uint64_t kMaxLogFileBytesOption = std::uint64_t{1} << 40;

struct ServerLimits {
  std::size_t maxHeaderBytes = kMaxHeaderBytes;
  std::size_t maxBodyBytes = kMaxBodyBytes;
  std::size_t maxHeaderFields = kMaxHeaderFields;
  std::size_t maxChunkLineBytes = kMaxChunkLineBytes;
  std::size_t maxLeadingEmptyLines = kMaxLeadingEmptyLines;
  std::size_t maxBodyBytesTotal = kMaxBodyBytesTotal;
  std::size_t maxWaitingAnswerBytesTotal = kMaxWaitingAnswerBytesTotal;
  std::size_t replyCapacityBytes = kReplyCapacityBytes;
  std::chrono::milliseconds headerTimeout = kHeaderTimeout;
  std::chrono::milliseconds bodyTimeout = kBodyTimeout;
  std::chrono::milliseconds idleTimeout = kIdleTimeout;
  std::chrono::milliseconds writeTimeout = kWriteTimeout;
  std::chrono::milliseconds lingerTimeout = kLingerTimeout;
  std::chrono::milliseconds shutdownGrace = kShutdownGrace;
  std::size_t maxConnections = kMaxConnections;
  std::size_t maxConnectionsPerClient = kMaxConnectionsPerClient;
};

}  // namespace host
