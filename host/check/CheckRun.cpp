#include "host/check/CheckRun.h"

#include <cstdio>
#include <future>
#include <optional>

#include "host/base/Limits.h"
#include "host/check/AnswerDiagnosis.h"
#include "host/check/CheckReport.h"
#include "host/check/CheckResolver.h"
#include "host/check/HttpProbe.h"
#include "host/check/MessageCheck.h"
#include "host/check/PlatformSignature.h"
#include "host/check/VerificationRequest.h"
#include "wxpacket/VerificationNotice.h"

namespace host {
namespace {

using Parameters = QueryParameters;
constexpr const char* kPlatformSigns =
    " (the platform sorts token, timestamp and nonce in plain byte order, joins them and sends "
    "their SHA-1 as lowercase hexadecimal digits)";

std::string WholeSeconds(std::chrono::seconds seconds) { return std::to_string(seconds.count()) + " s"; }

std::string Seconds(std::chrono::duration<double> elapsed) {
  char text[32];
  if (elapsed.count() < 1.0)
    std::snprintf(text, sizeof text, "%.1f ms", elapsed.count() * 1000.0);
  else
    std::snprintf(text, sizeof text, "%.2f s", elapsed.count());
  return text;
}

// Addresses that the platform, calling from the internet, cannot reach.
bool IsInternal(const boost::asio::ip::address& address) {
  if (address.is_v6()) {
    const auto v6 = address.to_v6();
    if (v6.is_v4_mapped()) return IsInternal(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6));
    const auto bytes = v6.to_bytes();
    return v6.is_loopback() || v6.is_link_local() || v6.is_unspecified() || (bytes[0] & 0xFE) == 0xFC;
  }
  const auto bytes = address.to_v4().to_bytes();
  return bytes[0] == 127 || bytes[0] == 10 || bytes[0] == 0 ||
         (bytes[0] == 172 && (bytes[1] & 0xF0) == 16) || (bytes[0] == 192 && bytes[1] == 168) ||
         (bytes[0] == 169 && bytes[1] == 254) || (bytes[0] == 100 && (bytes[1] & 0xC0) == 64);
}

// The address with the interface's path in place of the one given.
std::string InterfaceUrl(const CheckUrl& url) {
  return url.scheme + "://" + HostHeader(url) + "/wxapi.php";
}

std::string StatusHint(unsigned status) {
  if (status == 403 || status == 419)
    return "; a firewall, an access rule or a framework's CSRF check may refuse the platform's "
           "request";
  if (status == 404) return "; nothing is served at this path (wxhost serves the interface at /wxapi.php)";
  if (status == 405) return "; the platform's check is a GET request";
  if (status >= 500) return "; the server failed: see its log";
  return "";
}

class Check {
 public:
  Check(const CheckPlan& plan, std::ostream& out) : plan_(plan), report_(out) {}

  int Run() {
    const CheckUrl& url = plan_.options.url;
    if (plan_.options.message) {
      if (Address(url) && MessageSettings() && Resolve(url)) MessageRequest(url);
    } else if (Address(url) && Token() && Resolve(url)) {
      Requests(url);
    }
    return report_.Finish(url.text);
  }

 private:
  bool Address(const CheckUrl& url) {
    if (url.scheme != "http" && url.scheme != "https") {
      report_.Add(Verdict::Fail, "address",
                  "scheme " + url.scheme + ": the platform calls only http:// and https:// addresses");
      return false;
    }
    const std::string where = url.scheme + " on port " + std::to_string(url.port);
    if (url.port == 80 || url.port == 443) {
      report_.Add(Verdict::Ok, "address", where);
      return true;
    }
    if (!plan_.options.anyPort) {
      report_.Add(Verdict::Fail, "address",
                  where + ": the platform calls only ports 80 and 443 (--any-port checks this "
                          "port anyway)");
      return false;
    }
    report_.Add(Verdict::Warn, "address",
                where + ": the platform calls only ports 80 and 443; checked anyway (--any-port)");
    return true;
  }

  // Without a token the signed request is left out; the other checks still run.
  bool Token() {
    try {
      signer_ = LoadCheckSigner(plan_.tokenOrigin);
    } catch (const TokenUnavailable& error) {
      report_.Add(Verdict::Fail, "token",
                  std::string(error.what()) + "; give the server's token with --token-file FILE "
                                              "or the module with --module PATH");
    }
    if (signer_) {
      const wxpacket::TokenFault fault = signer_->tokenFault.value_or(wxpacket::TokenFault::None);
      if (fault == wxpacket::TokenFault::None)
        report_.Add(Verdict::Ok, "token", "from " + signer_->source);
      else
        report_.Add(Verdict::Fail, "token",
                    "from " + signer_->source + ": " + wxpacket::DescribeTokenFault(fault));
    }
    if (plan_.options.caFile) {
      try {
        CheckCaFile(*plan_.options.caFile);
        caFile_ = plan_.options.caFile;
      } catch (const Error& error) {
        report_.Add(Verdict::Fail, "ca-file",
                    plan_.options.caFile->string() + " cannot be used: " + error.what());
      }
    }
    return true;
  }

  // The token, AppID and key that the message is made with; false when there are none.
  bool MessageSettings() {
    try {
      messageSettings_ = LoadMessageCheckSettings(plan_.messageSettings, plan_.options.tokenFile);
      mode_ = MessageCheckMode(*messageSettings_, plan_.options.mode);
    } catch (const Error& error) {
      report_.Add(Verdict::Fail, "settings",
                  std::string(error.what()) +
                      "; give the settings with --settings FILE (of "
                      "app.cfg's form) or the module with --module PATH");
      return false;
    }
    report_.Add(Verdict::Ok, "settings",
                "from " + messageSettings_->source + ", " +
                    std::string(message::MessageModeName(mode_)) + " mode");
    if (plan_.options.caFile) {
      try {
        CheckCaFile(*plan_.options.caFile);
        caFile_ = plan_.options.caFile;
      } catch (const Error& error) {
        report_.Add(Verdict::Fail, "ca-file",
                    plan_.options.caFile->string() + " cannot be used: " + error.what());
      }
    }
    return true;
  }

  // One message, as the platform posts it, and what is wrong with the answer.
  void MessageRequest(const CheckUrl& url) {
    const MessageProbe probe =
        MakeMessageProbe(*messageSettings_, mode_, std::chrono::system_clock::now());
    ProbeSettings settings;
    settings.url = url;
    settings.endpoints = endpoints_;
    settings.caFile = caFile_;
    settings.userAgent = plan_.userAgent;
    settings.giveUpAfter = kCheckGiveUpAfter;
    settings.post = true;
    settings.body = probe.body;
    settings.contentType = "text/xml";
    const ProbeResult result = Probe(settings, WithQueryParameters(url.target, probe.query));
    if (!Connection(result, url)) return;
    if (result.timedOut) {
      report_.Add(Verdict::Fail, "time",
                  "no answer within " + WholeSeconds(kCheckGiveUpAfter) + "; the platform waits " +
                      WholeSeconds(kCheckAnswerDeadline) + " and then sends the message again");
      return;
    }
    if (result.reached != ProbeResult::Stage::Done) {
      report_.Add(Verdict::Fail, "answer", result.failure);
      return;
    }
    if (result.status != 200) {
      report_.Add(Verdict::Fail, "status",
                  std::to_string(result.status) + " " + result.reason +
                      ": the platform needs 200, else it sends the message again and then "
                      "shows the follower that the service failed" +
                      (result.status == 405 ? "; the platform posts messages" : "") +
                      StatusHint(result.status));
      return;
    }
    report_.Add(Verdict::Ok, "status", "200 " + result.reason);
    if (result.elapsed <= kCheckAnswerDeadline)
      report_.Add(Verdict::Ok, "time", "answered in " + Seconds(result.elapsed));
    else
      report_.Add(Verdict::Fail, "time",
                  "answered after " + Seconds(result.elapsed) + "; the platform waits " +
                      WholeSeconds(kCheckAnswerDeadline) + " and then sends the message again");
    if (!result.contentEncoding.empty())
      report_.Add(Verdict::Fail, "answer",
                  "the answer is compressed (Content-Encoding: " + result.contentEncoding +
                      ") though no compression was asked for");
    for (const MessageFinding& finding : JudgeMessageAnswer(probe, *messageSettings_, result.body))
      report_.Add(finding.verdict, finding.check, finding.reason);
  }

  bool Resolve(const CheckUrl& url) {
    try {
      endpoints_ = ResolveCheckHost(url);
    } catch (const Error& error) {
      report_.Add(Verdict::Fail, "resolve", url.host + " does not resolve: " + error.what());
      return false;
    }
    std::string addresses;
    bool allInternal = true;
    for (const auto& endpoint : endpoints_) {
      const std::string address = endpoint.address().to_string();
      if (addresses.find(address) == std::string::npos)
        addresses += (addresses.empty() ? "" : ", ") + address;
      allInternal = allInternal && IsInternal(endpoint.address());
    }
    if (allInternal)
      report_.Add(Verdict::Warn, "resolve",
                  url.host + " is " + addresses +
                      ": loopback or private, which the platform cannot reach from the internet");
    else
      report_.Add(Verdict::Ok, "resolve", url.host + " is " + addresses);
    return true;
  }

  ProbeResult Send(const Parameters& parameters, const std::string& userAgent,
                   std::chrono::milliseconds giveUpAfter) const {
    ProbeSettings settings;
    settings.url = plan_.options.url;
    settings.endpoints = endpoints_;
    settings.caFile = caFile_;
    settings.userAgent = userAgent;
    settings.giveUpAfter = giveUpAfter;
    return Probe(settings, WithQueryParameters(plan_.options.url.target, parameters));
  }

  // The requests share one budget, kCheckGiveUpAfter: the platform's request first, as it may
  // take all of it, then the two that must be refused side by side with what it left.
  void Requests(const CheckUrl& url) {
    const auto started = std::chrono::steady_clock::now();
    const VerificationValues values = FreshVerificationValues();
    // Without the server's token the first request is signed with a random one: the connection,
    // TLS and the unsigned requests are still checked.
    const std::string signature =
        signer_ ? signer_->sign(values.timestamp, values.nonce)
                : PlatformSignature(RandomToken(16), values.timestamp, values.nonce);
    const ProbeResult signed_ = Send({{"signature", signature},
                                      {"timestamp", values.timestamp},
                                      {"nonce", values.nonce},
                                      {"echostr", values.echostr}},
                                     plan_.userAgent, kCheckGiveUpAfter);
    if (!Connection(signed_, url)) return;
    if (signer_) Answer(signed_, values.echostr);
    if (signed_.timedOut) return;

    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        kCheckGiveUpAfter - (std::chrono::steady_clock::now() - started));
    if (left <= std::chrono::milliseconds(0)) {
      for (const std::string_view check : {"unsigned", "wrong signature"})
        report_.Add(Verdict::Warn, check,
                    "not checked: the platform's request took all of the check's " +
                        WholeSeconds(kCheckGiveUpAfter));
      return;
    }
    const VerificationValues unsigned_ = FreshVerificationValues();
    const VerificationValues wrong = FreshVerificationValues();
    auto unsignedProbe = std::async(std::launch::async, [&] {
      return Send({{"timestamp", unsigned_.timestamp},
                   {"nonce", unsigned_.nonce},
                   {"echostr", unsigned_.echostr}},
                  plan_.probeUserAgent, left);
    });
    const ProbeResult wrongResult =
        Send({{"signature", PlatformSignature(RandomToken(16), wrong.timestamp, wrong.nonce)},
              {"timestamp", wrong.timestamp},
              {"nonce", wrong.nonce},
              {"echostr", wrong.echostr}},
             plan_.probeUserAgent, left);
    Unsafe("unsigned", "without a signature", unsignedProbe.get(), unsigned_.echostr);
    Unsafe("wrong signature", "with a wrong signature", wrongResult, wrong.echostr);
  }

  // The connection and TLS lines; false when no request could be sent.
  bool Connection(const ProbeResult& result, const CheckUrl& url) {
    using Stage = ProbeResult::Stage;
    if (result.reached == Stage::Connect) {
      report_.Add(Verdict::Fail, "connect",
                  "port " + std::to_string(url.port) + ": " +
                      (result.timedOut ? "no connection within " + WholeSeconds(kCheckGiveUpAfter) +
                                             " (a firewall may drop it)"
                                       : result.failure));
      return false;
    }
    report_.Add(Verdict::Ok, "connect", result.connectedTo);
    if (url.scheme != "https") return true;
    if (result.reached == Stage::Tls) {
      report_.Add(Verdict::Fail, "tls",
                  result.timedOut ? "no TLS handshake within " + WholeSeconds(kCheckGiveUpAfter)
                                  : result.failure);
      return false;
    }
    const TlsOutcome& tls = *result.tls;
    std::string names;
    for (const auto& name : tls.leaf.names) names += (names.empty() ? "" : ", ") + name;
    const std::vector<std::string> problems = DescribeVerifyProblems(tls, url.host);
    if (problems.empty())
      report_.Add(Verdict::Ok, "tls",
                  tls.version + ", certificate for " + names + " from " + tls.leaf.issuer +
                      ", valid until " + tls.leaf.notAfter);
    else
      report_.Add(Verdict::Fail, "tls", problems);
    return true;
  }

  void Answer(const ProbeResult& result, const std::string& echostr) {
    using Stage = ProbeResult::Stage;
    const std::string deadline = WholeSeconds(kCheckAnswerDeadline);
    if (result.timedOut) {
      report_.Add(Verdict::Fail, "time",
                  "no answer within " + WholeSeconds(kCheckGiveUpAfter) + "; the platform waits " +
                      deadline);
      return;
    }
    if (result.reached != Stage::Done) {
      report_.Add(Verdict::Fail, "answer", result.failure);
      return;
    }
    if (result.status >= 300 && result.status < 400) {
      report_.Add(Verdict::Fail, "status",
                  std::to_string(result.status) + " " + result.reason + ", a redirect to " +
                      (result.location.empty() ? "nowhere (no Location)" : result.location) +
                      ": the platform follows no redirects; serve the address itself, or "
                      "enter the address it redirects to in the console");
    } else if (result.status != 200) {
      report_.Add(Verdict::Fail, "status",
                  std::to_string(result.status) + " " + result.reason + ": the platform needs 200" +
                      StatusHint(result.status) + " (answer: \"" + PrintableExcerpt(result.body) +
                      "\")");
    } else {
      report_.Add(Verdict::Ok, "status", "200 " + result.reason);
    }
    if (result.elapsed <= kCheckAnswerDeadline)
      report_.Add(Verdict::Ok, "time",
                  "answered in " + Seconds(result.elapsed) + " (the platform waits " + deadline +
                      ")");
    else
      report_.Add(Verdict::Fail, "time",
                  "answered after " + Seconds(result.elapsed) + "; the platform gives up after " +
                      deadline);
    if (result.status != 200) return;

    AnswerDiagnosis diagnosis = DiagnoseAnswer(result.body, echostr);
    if (!result.contentEncoding.empty())
      diagnosis.differences.insert(diagnosis.differences.begin(),
                                   "the answer is compressed (Content-Encoding: " +
                                       result.contentEncoding + ") though no compression was asked for");
    if (diagnosis.exact && result.contentEncoding.empty()) {
      report_.Add(Verdict::Ok, "answer",
                  "exactly the echostr (" + std::to_string(echostr.size()) + " bytes)");
    } else if (diagnosis.holdsEchostr) {
      std::string differences;
      for (const auto& difference : diagnosis.differences)
        differences += (differences.empty() ? "" : "; ") + difference;
      report_.Add(Verdict::Fail, "answer", "not exactly the echostr: " + differences);
    } else if (result.body == wxpacket::kVerificationNotice) {
      diagnosis.differences.push_back(
          "the server did not accept the signature: is the server's token the same as the one "
          "in " + signer_->source + " and in the platform's console?" + kPlatformSigns);
      report_.Add(Verdict::Fail, "answer", diagnosis.differences);
    } else if (LooksLikeWebPage(result.body)) {
      // After the token, a wrong path is the commonest mistake: the start page or an error page
      // answers, and no token can make that right.
      report_.Add(Verdict::Fail, "answer",
                  "this is not the interface: a web page answered (\"" +
                      PrintableExcerpt(result.body) +
                      "\"), neither the echostr nor the notice the interface gives a request it "
                      "does not accept; is the path right? wxhost serves the interface at "
                      "/wxapi.php, as in " +
                      InterfaceUrl(plan_.options.url) +
                      " (a server other than wxhost that refuses with a page: is its token the "
                      "same as the one in " +
                      signer_->source + "?)");
    } else {
      diagnosis.differences.push_back(
          "the server did not accept the signature, or this is not the interface: the answer is "
          "not the notice wxhost's interface gives a request it does not accept; is the path "
          "right (wxhost serves the interface at /wxapi.php)? For another server's interface: is "
          "its token the same as the one in " + signer_->source +
          " and in the platform's console?" + kPlatformSigns);
      report_.Add(Verdict::Fail, "answer", diagnosis.differences);
    }
  }

  void Unsafe(std::string_view check, const std::string& how, const ProbeResult& result,
              const std::string& echostr) {
    if (result.reached != ProbeResult::Stage::Done) {
      report_.Add(Verdict::Warn, check,
                  "not checked: " + (result.timedOut ? "not answered within the check's " +
                                                           WholeSeconds(kCheckGiveUpAfter)
                                                     : result.failure));
    } else if (result.body.find(echostr) != std::string::npos) {
      report_.Add(Verdict::Warn, check,
                  "UNSAFE: the echostr is answered " + how +
                      ": the endpoint does not check signatures, so anyone can pass the "
                      "platform's check of this address");
    } else {
      report_.Add(Verdict::Ok, check,
                  "no echostr " + how + " (" + std::to_string(result.status) + " " +
                      result.reason + ")");
    }
  }

  const CheckPlan& plan_;
  CheckReport report_;
  std::optional<CheckSigner> signer_;
  std::optional<MessageCheckSettings> messageSettings_;
  message::MessageMode mode_ = message::MessageMode::Plain;
  std::optional<std::filesystem::path> caFile_;
  std::vector<boost::asio::ip::tcp::endpoint> endpoints_;
};

}  // namespace

int RunCheck(const CheckPlan& plan, std::ostream& out) { return Check(plan, out).Run(); }

}  // namespace host
