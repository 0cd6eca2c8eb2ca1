// One request to an interface address (a GET, or a POST with a body: a message, as `check
// --message` sends it), made as the platform makes it: a new
// connection, TLS verified against the system's authorities (and a CA file), no redirect
// followed, and a deadline for the whole exchange. Everything that happened is reported, not
// judged: the TLS problems found, the status, the Location, the body, the time taken. Interim
// answers (1xx) are skipped.
//
// Each system makes it with its own stack. On Linux (HttpProbe_posix.cpp) it is Asio with
// OpenSSL, and the answer is read with all of AnswerReader's bounds. On Windows
// (HttpProbe_win32.cpp) it is WinHTTP with the system's certificate store, which resolves the
// name and reads the answer's framing itself: the body is held to the same bound, the header to
// the same where WinHTTP takes the bound, and the deadline bounds the rest.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/http/AnswerReader.h"
#include "host/check/CheckUrl.h"
#include "host/check/TlsDiagnosis.h"

namespace host {

struct ProbeSettings {
  CheckUrl url;
  // From ResolveCheckHost, tried in turn (WinHTTP resolves the name again and ignores them).
  std::vector<boost::asio::ip::tcp::endpoint> endpoints;
  std::optional<std::filesystem::path> caFile;  // loaded with CheckCaFile first
  std::string userAgent;
  std::chrono::milliseconds giveUpAfter{0};
  AnswerLimits answerLimits;
  // A POST of `body` as `contentType` when `post`; a GET otherwise.
  bool post = false;
  std::string body;
  std::string contentType;
};

// Throws Error with the TLS stack's reason when `caFile` holds no usable certificate.
void CheckCaFile(const std::filesystem::path& caFile);

struct ProbeResult {
  enum class Stage { Connect, Tls, Request, Answer, Done };
  Stage reached = Stage::Connect;  // Done: a whole answer was read
  bool timedOut = false;           // the stage `reached` did not end before giveUpAfter
  std::string failure;             // what went wrong at `reached`, unless Done or timedOut
  std::string connectedTo;         // "127.0.0.1 port 443"
  std::optional<TlsOutcome> tls;   // for https, once the handshake has completed
  // The final answer. Its texts are the server's, escaped as the log escapes text from outside
  // (wxlog::EscapeLogText), so that they can be printed as they are; the body is left
  // as it came, to be compared with the echostr.
  unsigned status = 0;
  std::string reason;
  std::string location;
  std::string contentEncoding;
  std::string body;
  std::chrono::duration<double> elapsed{0};  // from the start of connecting to the answer's end
};

// `target` is the path and query to request.
ProbeResult Probe(const ProbeSettings& settings, const std::string& target);

}  // namespace host
