// The words of `wxhost check`'s report: the reason of each line, from the facts of the step. What
// passes is CheckPolicy.h's, the order of the requests CheckRun.cpp's.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "host/check/CheckUrl.h"
#include "host/check/HttpProbe.h"

namespace host::sentences {

// The count of seconds and " s"; every budget and deadline in the report is shown this way.
std::string WholeSeconds(std::chrono::seconds seconds);
// "12.3 ms" below a second, else "1.23 s".
std::string Elapsed(std::chrono::duration<double> elapsed);

// The address lines: whether the platform calls this scheme and port at all.
std::string SchemeNotCalled(const CheckUrl& url);
std::string PortCalled(const CheckUrl& url);
std::string PortNotCalled(const CheckUrl& url);
std::string PortCheckedAnyway(const CheckUrl& url);

// The token and settings lines, each naming where the token or settings came from. No sentence
// here ever holds the token itself.
std::string TokenFrom(std::string_view source);
std::string TokenRefusedByConsole(std::string_view source, std::string_view fault);
std::string NoToken(std::string_view why);
std::string CaFileUnusable(const std::string& path, std::string_view why);
std::string NoMessageSettings(std::string_view why);
std::string MessageSettingsFrom(std::string_view source, std::string_view mode);

// The resolve lines. ResolvesInternally adds the warning for loopback and private addresses to
// ResolvesTo's text.
std::string DoesNotResolve(std::string_view host, std::string_view why);
std::string ResolvesTo(std::string_view host, std::string_view addresses);
std::string ResolvesInternally(std::string_view host, std::string_view addresses);

// The connection and TLS lines, the first to fail once the host has resolved.
std::string NoConnection(const CheckUrl& url, const ProbeResult& result);
std::string NoHandshake(const ProbeResult& result);
std::string CertificateFine(const TlsOutcome& tls);

// The lines about the answer to the platform's signed request: its status, its timing, its
// encoding and whether its body is the echostr.
std::string NoAnswerInBudget();
std::string Redirect(const ProbeResult& result);
std::string NotOk(const ProbeResult& result);
std::string AnswerStatus(const ProbeResult& result);
std::string AnsweredInTime(const ProbeResult& result);
std::string AnsweredLate(const ProbeResult& result);
std::string Compressed(const ProbeResult& result);
std::string ExactlyTheEchostr(std::string_view echostr);
std::string NotExactlyTheEchostr(std::string_view differences);
// The signer's token differs from the server's; `source` names the signer's.
std::string NoticeAnswered(std::string_view source);
std::string WebPageAnswered(const ProbeResult& result, const CheckUrl& url,
                            std::string_view source);
std::string OtherTextAnswered(std::string_view source);

// The lines about the two requests that must be refused, the unsigned one and the wrongly signed
// one.
std::string ProbeNotChecked(const ProbeResult& result);
std::string ProbeBudgetSpent();
std::string ProbeEchoed(std::string_view how);
std::string ProbeRefused(std::string_view how, const ProbeResult& result);

// The lines of the message check, which add the platform's resending of a message to the plain
// check's wording.
std::string MessageNoAnswerInBudget();
std::string MessageNotOk(const ProbeResult& result);
std::string MessageAnsweredInTime(const ProbeResult& result);
std::string MessageAnsweredLate(const ProbeResult& result);

}  // namespace host::sentences
