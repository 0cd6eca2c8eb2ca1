/*
 * Turns the facts each step of `wxhost check` gathered into report lines, each with a Verdict and
 * the name of a check. The functions that return bool tell the run whether later steps still make
 * sense. JudgeSignedAnswer uses JudgeTime and JudgeBody. JudgeBody uses DiagnoseAnswer and picks
 * one sentence, the first of these that applies: exact, echostr inside, notice, web page, other
 * text. IsInternal decides only the resolve warning.
 */
#include "host/check/CheckPolicy.h"

#include "host/base/Limits.h"
#include "host/check/AnswerDiagnosis.h"
#include "host/check/CheckSentences.h"
#include "host/check/TlsDiagnosis.h"
#include "wxpacket/VerificationNotice.h"

namespace host {
namespace {

namespace say = sentences;

// Addresses that the platform, calling from the internet, cannot reach.
bool IsInternal(const boost::asio::ip::address& address) {
  if (address.is_v6()) {
    const auto v6 = address.to_v6();
    if (v6.is_v4_mapped())
      return IsInternal(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6));
    const auto bytes = v6.to_bytes();
    return v6.is_loopback() || v6.is_link_local() || v6.is_unspecified() ||
           (bytes[0] & 0xFE) == 0xFC;
  }
  const auto bytes = address.to_v4().to_bytes();
  return bytes[0] == 127 || bytes[0] == 10 || bytes[0] == 0 ||
         (bytes[0] == 172 && (bytes[1] & 0xF0) == 16) || (bytes[0] == 192 && bytes[1] == 168) ||
         (bytes[0] == 169 && bytes[1] == 254) || (bytes[0] == 100 && (bytes[1] & 0xC0) == 64);
}

void JudgeTime(const ProbeResult& result, CheckReport& report) {
  // An answer that takes exactly kCheckAnswerDeadline still passes.
  if (result.elapsed <= kCheckAnswerDeadline)
    report.Add(Verdict::Ok, "time", say::AnsweredInTime(result));
  else
    report.Add(Verdict::Fail, "time", say::AnsweredLate(result));
}

void JudgeBody(const CheckUrl& url, const ProbeResult& result, const std::string& echostr,
               std::string_view signerSource, CheckReport& report) {
  AnswerDiagnosis diagnosis = DiagnoseAnswer(result.body, echostr);
  // A Content-Encoding fails the answer even when the body matched the echostr. It is placed first
  // among the differences so that it leads the joined reason.
  if (!result.contentEncoding.empty())
    diagnosis.differences.insert(diagnosis.differences.begin(), say::Compressed(result));
  if (diagnosis.exact && result.contentEncoding.empty()) {
    report.Add(Verdict::Ok, "answer", say::ExactlyTheEchostr(echostr));
  } else if (diagnosis.holdsEchostr) {
    std::string differences;
    for (const auto& difference : diagnosis.differences)
      differences += (differences.empty() ? "" : "; ") + difference;
    report.Add(Verdict::Fail, "answer", say::NotExactlyTheEchostr(differences));
  } else if (result.body == wxpacket::kVerificationNotice) {
    diagnosis.differences.push_back(say::NoticeAnswered(signerSource));
    report.Add(Verdict::Fail, "answer", diagnosis.differences);
  } else if (LooksLikeWebPage(result.body)) {
    // After the token, a wrong path is the commonest mistake: the start page or an error page
    // answers, and no token can make that right.
    report.Add(Verdict::Fail, "answer", say::WebPageAnswered(result, url, signerSource));
  } else {
    diagnosis.differences.push_back(say::OtherTextAnswered(signerSource));
    report.Add(Verdict::Fail, "answer", diagnosis.differences);
  }
}

}  // namespace

bool JudgeAddress(const CheckUrl& url, bool anyPort, CheckReport& report) {
  if (url.scheme != "http" && url.scheme != "https") {
    report.Add(Verdict::Fail, "address", say::SchemeNotCalled(url));
    return false;
  }
  // The port alone decides, so https on port 80 or http on port 443 also passes this step.
  if (url.port == 80 || url.port == 443) {
    report.Add(Verdict::Ok, "address", say::PortCalled(url));
    return true;
  }
  if (!anyPort) {
    report.Add(Verdict::Fail, "address", say::PortNotCalled(url));
    return false;
  }
  // With anyPort the result is a warning and true, so the run goes on to probe the port.
  report.Add(Verdict::Warn, "address", say::PortCheckedAnyway(url));
  return true;
}

void JudgeToken(const CheckSigner& signer, CheckReport& report) {
  // A signer that reports no fault (nullopt) is treated as a token the console accepts.
  const wxpacket::TokenFault fault = signer.tokenFault.value_or(wxpacket::TokenFault::None);
  if (fault == wxpacket::TokenFault::None)
    report.Add(Verdict::Ok, "token", say::TokenFrom(signer.source));
  else
    report.Add(Verdict::Fail, "token",
               say::TokenRefusedByConsole(signer.source, wxpacket::DescribeTokenFault(fault)));
}

void JudgeResolved(const CheckUrl& url,
                   const std::vector<boost::asio::ip::tcp::endpoint>& endpoints,
                   CheckReport& report) {
  std::string addresses;
  bool allInternal = true;
  for (const auto& endpoint : endpoints) {
    const std::string address = endpoint.address().to_string();
    // The text is searched before appending, so an address that several endpoints share is listed
    // once.
    if (addresses.find(address) == std::string::npos)
      addresses += (addresses.empty() ? "" : ", ") + address;
    allInternal = allInternal && IsInternal(endpoint.address());
  }
  // The warning needs every endpoint to be internal; a single public address makes this step pass.
  if (allInternal)
    report.Add(Verdict::Warn, "resolve", say::ResolvesInternally(url.host, addresses));
  else
    report.Add(Verdict::Ok, "resolve", say::ResolvesTo(url.host, addresses));
}

bool JudgeConnection(const CheckUrl& url, const ProbeResult& result, CheckReport& report) {
  using Stage = ProbeResult::Stage;
  if (result.reached == Stage::Connect) {
    report.Add(Verdict::Fail, "connect", say::NoConnection(url, result));
    return false;
  }
  report.Add(Verdict::Ok, "connect", result.connectedTo);
  // Plain http has no TLS line; for https the probe must have got past the handshake, and only
  // then is `result.tls` dereferenced.
  if (url.scheme != "https") return true;
  if (result.reached == Stage::Tls) {
    report.Add(Verdict::Fail, "tls", say::NoHandshake(result));
    return false;
  }
  const std::vector<std::string> problems = DescribeVerifyProblems(*result.tls, url.host);
  if (problems.empty())
    report.Add(Verdict::Ok, "tls", say::CertificateFine(*result.tls));
  else
    report.Add(Verdict::Fail, "tls", problems);
  // Certificate problems fail the tls line but still return true, so the answer is judged as well.
  return true;
}

void JudgeSignedAnswer(const CheckUrl& url, const ProbeResult& result, const std::string& echostr,
                       std::string_view signerSource, CheckReport& report) {
  if (result.timedOut) {
    report.Add(Verdict::Fail, "time", say::NoAnswerInBudget());
    return;
  }
  if (result.reached != ProbeResult::Stage::Done) {
    report.Add(Verdict::Fail, "answer", result.failure);
    return;
  }
  // Time is judged for any status, but the body is judged only for 200, because a redirect or
  // error body cannot be the echostr answer.
  if (result.status >= 300 && result.status < 400)
    report.Add(Verdict::Fail, "status", say::Redirect(result));
  else if (result.status != 200)
    report.Add(Verdict::Fail, "status", say::NotOk(result));
  else
    report.Add(Verdict::Ok, "status", say::AnswerStatus(result));
  JudgeTime(result, report);
  if (result.status == 200) JudgeBody(url, result, echostr, signerSource, report);
}

void JudgeRefusal(std::string_view check, std::string_view how, const ProbeResult& result,
                  const std::string& echostr, CheckReport& report) {
  // When the probe did not finish, nothing can be said about refusal, so this is only a warning.
  // The echostr is looked for anywhere in the body, not just as the exact body.
  if (result.reached != ProbeResult::Stage::Done)
    report.Add(Verdict::Warn, check, say::ProbeNotChecked(result));
  else if (result.body.find(echostr) != std::string::npos)
    report.Add(Verdict::Warn, check, say::ProbeEchoed(how));
  else
    report.Add(Verdict::Ok, check, say::ProbeRefused(how, result));
}

bool JudgeMessageStatus(const ProbeResult& result, CheckReport& report) {
  if (result.timedOut) {
    report.Add(Verdict::Fail, "time", say::MessageNoAnswerInBudget());
    return false;
  }
  if (result.reached != ProbeResult::Stage::Done) {
    report.Add(Verdict::Fail, "answer", result.failure);
    return false;
  }
  if (result.status != 200) {
    report.Add(Verdict::Fail, "status", say::MessageNotOk(result));
    return false;
  }
  report.Add(Verdict::Ok, "status", say::AnswerStatus(result));
  // Being late or compressed fails a line but still returns true, because a body exists and can
  // still be judged.
  if (result.elapsed <= kCheckAnswerDeadline)
    report.Add(Verdict::Ok, "time", say::MessageAnsweredInTime(result));
  else
    report.Add(Verdict::Fail, "time", say::MessageAnsweredLate(result));
  if (!result.contentEncoding.empty()) report.Add(Verdict::Fail, "answer", say::Compressed(result));
  return true;
}

}  // namespace host
