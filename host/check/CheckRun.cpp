#include "host/check/CheckRun.h"

#include <future>
#include <optional>

#include "host/base/Limits.h"
#include "host/check/CheckPolicy.h"
#include "host/check/CheckReport.h"
#include "host/check/CheckResolver.h"
#include "host/check/CheckSentences.h"
#include "host/check/HttpProbe.h"
#include "host/check/MessageCheck.h"
#include "host/check/PlatformSignature.h"
#include "host/check/VerificationRequest.h"

namespace host {
namespace {

using Parameters = QueryParameters;
namespace say = sentences;

// The steps in their order, the requests they make and the one budget those share; what passes
// is CheckPolicy.h's.
class Check {
 public:
  Check(const CheckPlan& plan, std::ostream& out) : plan_(plan), report_(out) {}

  int Run() {
    const CheckUrl& url = plan_.options.url;
    if (JudgeAddress(url, plan_.options.anyPort, report_)) {
      if (plan_.options.message) {
        if (LoadMessageSettings()) {
          LoadCaFile();
          if (Resolve(url)) MessageRequest(url);
        }
      } else {
        signer_ = LoadSigner();
        LoadCaFile();
        if (Resolve(url)) Requests(url);
      }
    }
    return report_.Finish(url.text);
  }

 private:
  // The signer and the token line; none, and a failed token line, when nothing can sign.
  std::optional<CheckSigner> LoadSigner() {
    try {
      CheckSigner signer = LoadCheckSigner(plan_.tokenOrigin);
      JudgeToken(signer, report_);
      return signer;
    } catch (const TokenUnavailable& error) {
      report_.Add(Verdict::Fail, "token", say::NoToken(error.what()));
      return std::nullopt;
    }
  }

  void LoadCaFile() {
    if (!plan_.options.caFile) return;
    try {
      CheckCaFile(*plan_.options.caFile);
      caFile_ = plan_.options.caFile;
    } catch (const Error& error) {
      report_.Add(Verdict::Fail, "ca-file",
                  say::CaFileUnusable(plan_.options.caFile->string(), error.what()));
    }
  }

  // The token, AppID and key that the message is made with; false when there are none.
  bool LoadMessageSettings() {
    try {
      messageSettings_ = LoadMessageCheckSettings(plan_.messageSettings, plan_.options.tokenFile);
      mode_ = MessageCheckMode(*messageSettings_, plan_.options.mode);
    } catch (const Error& error) {
      report_.Add(Verdict::Fail, "settings", say::NoMessageSettings(error.what()));
      return false;
    }
    report_.Add(
        Verdict::Ok, "settings",
        say::MessageSettingsFrom(messageSettings_->source, message::MessageModeName(mode_)));
    return true;
  }

  bool Resolve(const CheckUrl& url) {
    try {
      endpoints_ = ResolveCheckHost(url);
    } catch (const Error& error) {
      report_.Add(Verdict::Fail, "resolve", say::DoesNotResolve(url.host, error.what()));
      return false;
    }
    JudgeResolved(url, endpoints_, report_);
    return true;
  }

  ProbeSettings Settings(const std::string& userAgent,
                         std::chrono::milliseconds giveUpAfter) const {
    ProbeSettings settings;
    settings.url = plan_.options.url;
    settings.endpoints = endpoints_;
    settings.caFile = caFile_;
    settings.userAgent = userAgent;
    settings.giveUpAfter = giveUpAfter;
    return settings;
  }

  ProbeResult Send(const Parameters& parameters, const std::string& userAgent,
                   std::chrono::milliseconds giveUpAfter) const {
    return Probe(Settings(userAgent, giveUpAfter),
                 WithQueryParameters(plan_.options.url.target, parameters));
  }

  // One message, as the platform posts it, and what is wrong with the answer.
  void MessageRequest(const CheckUrl& url) {
    const MessageProbe probe =
        MakeMessageProbe(*messageSettings_, mode_, std::chrono::system_clock::now());
    ProbeSettings settings = Settings(plan_.userAgent, kCheckGiveUpAfter);
    settings.post = true;
    settings.body = probe.body;
    settings.contentType = "text/xml";
    const ProbeResult result = Probe(settings, WithQueryParameters(url.target, probe.query));
    if (!JudgeConnection(url, result, report_) || !JudgeMessageStatus(result, report_)) return;
    for (const MessageFinding& finding : JudgeMessageAnswer(probe, *messageSettings_, result.body))
      report_.Add(finding.verdict, finding.check, finding.reason);
  }

  // The requests share one budget, kCheckGiveUpAfter: the platform's request first, as it may
  // take all of it, then the two that must be refused side by side with what it left.
  void Requests(const CheckUrl& url) {
    const auto started = std::chrono::steady_clock::now();
    const VerificationValues values = FreshVerificationValues();
    // Without a signer the platform's request is sent all the same, signed with a random token,
    // so that the connection, TLS and the two that must be refused are still checked; its answer
    // is not judged.
    const std::string signature =
        signer_ ? signer_->sign(values.timestamp, values.nonce)
                : PlatformSignature(RandomToken(16), values.timestamp, values.nonce);
    const ProbeResult signed_ = Send({{"signature", signature},
                                      {"timestamp", values.timestamp},
                                      {"nonce", values.nonce},
                                      {"echostr", values.echostr}},
                                     plan_.userAgent, kCheckGiveUpAfter);
    if (!JudgeConnection(url, signed_, report_)) return;
    if (signer_) JudgeSignedAnswer(url, signed_, values.echostr, signer_->source, report_);
    if (signed_.timedOut) return;

    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        kCheckGiveUpAfter - (std::chrono::steady_clock::now() - started));
    if (left <= std::chrono::milliseconds(0)) {
      for (const std::string_view check : {"unsigned", "wrong signature"})
        report_.Add(Verdict::Warn, check, say::ProbeBudgetSpent());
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
    JudgeRefusal("unsigned", "without a signature", unsignedProbe.get(), unsigned_.echostr,
                 report_);
    JudgeRefusal("wrong signature", "with a wrong signature", wrongResult, wrong.echostr, report_);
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
