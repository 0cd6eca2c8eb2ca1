/*
 * Turns the facts of each check step into the reason text of one report line. Each function takes
 * a CheckUrl, a ProbeResult, a TlsOutcome or the caller's strings and joins them into one
 * sentence, adding what the platform calls, waits for and needs. The functions hold no state and
 * judge nothing: which sentence is used, and with which verdict, is the caller's choice. Every
 * time they name comes from kCheckGiveUpAfter or kCheckAnswerDeadline, so changing either constant
 * changes every sentence that names it. Bodies from the server go through PrintableExcerpt before
 * they are quoted.
 */
#include "host/check/CheckSentences.h"

#include <cstdio>

#include "host/base/Limits.h"
#include "host/check/PrintableExcerpt.h"

namespace host::sentences {
namespace {

// Appended to the two sentences about a refused signature, so the reader can compare their own
// server's signing with the platform's. It starts with a space and carries its own parentheses.
constexpr std::string_view kPlatformSigns =
    " (the platform sorts token, timestamp and nonce in plain byte order, joins them and sends "
    "their SHA-1 as lowercase hexadecimal digits)";

// For example, status 404 with reason "Not Found" gives "404 Not Found". The reason comes already
// escaped in the ProbeResult, so it is printed as it is.
std::string StatusLine(const ProbeResult& result) {
  return std::to_string(result.status) + " " + result.reason;
}

// Each hint starts with "; " so that it can follow a sentence directly. Statuses without a hint,
// such as 200 or 302, get an empty string, and every status from 500 up gets the same hint.
std::string StatusHint(unsigned status) {
  if (status == 403 || status == 419)
    return "; a firewall, an access rule or a framework's CSRF check may refuse the platform's "
           "request";
  if (status == 404)
    return "; nothing is served at this path (wxhost serves the interface at /wxapi.php)";
  if (status == 405) return "; the platform's check is a GET request";
  if (status >= 500) return "; the server failed: see its log";
  return "";
}

// The address with the interface's path in place of the one given.
std::string InterfaceUrl(const CheckUrl& url) {
  return url.scheme + "://" + HostHeader(url) + "/wxapi.php";
}

// For example, "https on port 8443". The port is the parsed one, so an https URL without a port
// shows 443.
std::string Where(const CheckUrl& url) {
  return url.scheme + " on port " + std::to_string(url.port);
}

}  // namespace

// Prints the count alone, so the duration shows as the whole seconds it was given in.
std::string WholeSeconds(std::chrono::seconds seconds) {
  return std::to_string(seconds.count()) + " s";
}

std::string Elapsed(std::chrono::duration<double> elapsed) {
  char text[32];
  // Below one second it prints milliseconds with one decimal, so 0.0123 s gives "12.3 ms". From
  // one second up it prints seconds with two decimals, so 1.234 s gives "1.23 s". snprintf cuts
  // the text to fit the 32-byte buffer.
  if (elapsed.count() < 1.0)
    std::snprintf(text, sizeof text, "%.1f ms", elapsed.count() * 1000.0);
  else
    std::snprintf(text, sizeof text, "%.2f s", elapsed.count());
  return text;
}

std::string SchemeNotCalled(const CheckUrl& url) {
  return "scheme " + url.scheme + ": the platform calls only http:// and https:// addresses";
}

std::string PortCalled(const CheckUrl& url) { return Where(url); }

// Used when the port is neither 80 nor 443. PortCheckedAnyway is the wording for the case where
// the check goes on regardless.
std::string PortNotCalled(const CheckUrl& url) {
  return Where(url) +
         ": the platform calls only ports 80 and 443 (--any-port checks this port anyway)";
}

std::string PortCheckedAnyway(const CheckUrl& url) {
  return Where(url) + ": the platform calls only ports 80 and 443; checked anyway (--any-port)";
}

std::string TokenFrom(std::string_view source) { return "from " + std::string(source); }

// `fault` is what the console finds wrong with the token; it follows the token's source.
std::string TokenRefusedByConsole(std::string_view source, std::string_view fault) {
  return "from " + std::string(source) + ": " + std::string(fault);
}

// `why` is a TokenUnavailable message, which names a file or module, never the token; the hint
// names both ways to give one.
std::string NoToken(std::string_view why) {
  return std::string(why) +
         "; give the server's token with --token-file FILE or the module with --module PATH";
}

std::string CaFileUnusable(const std::string& path, std::string_view why) {
  return path + " cannot be used: " + std::string(why);
}

std::string NoMessageSettings(std::string_view why) {
  return std::string(why) +
         "; give the settings with --settings FILE (of app.cfg's form) or the module with "
         "--module PATH";
}

std::string MessageSettingsFrom(std::string_view source, std::string_view mode) {
  return "from " + std::string(source) + ", " + std::string(mode) + " mode";
}

std::string DoesNotResolve(std::string_view host, std::string_view why) {
  return std::string(host) + " does not resolve: " + std::string(why);
}

std::string ResolvesTo(std::string_view host, std::string_view addresses) {
  return std::string(host) + " is " + std::string(addresses);
}

std::string ResolvesInternally(std::string_view host, std::string_view addresses) {
  return ResolvesTo(host, addresses) +
         ": loopback or private, which the platform cannot reach from the internet";
}

// A timeout names the check's whole budget, not the time spent, since the probe reports only that
// the stage did not end. Any other failure is the probe's own text after the port.
std::string NoConnection(const CheckUrl& url, const ProbeResult& result) {
  return "port " + std::to_string(url.port) + ": " +
         (result.timedOut ? "no connection within " + WholeSeconds(kCheckGiveUpAfter) +
                                " (a firewall may drop it)"
                          : result.failure);
}

std::string NoHandshake(const ProbeResult& result) {
  return result.timedOut ? "no TLS handshake within " + WholeSeconds(kCheckGiveUpAfter)
                         : result.failure;
}

// Names are joined with ", " and no leading separator: names a and b give "a, b". An empty name
// list leaves nothing between "for" and "from".
std::string CertificateFine(const TlsOutcome& tls) {
  std::string names;
  for (const auto& name : tls.leaf.names) names += (names.empty() ? "" : ", ") + name;
  return tls.version + ", certificate for " + names + " from " + tls.leaf.issuer +
         ", valid until " + tls.leaf.notAfter;
}

// Names two limits: the check's own budget, which ran out, and the platform's longer or shorter
// deadline for comparison.
std::string NoAnswerInBudget() {
  return "no answer within " + WholeSeconds(kCheckGiveUpAfter) + "; the platform waits " +
         WholeSeconds(kCheckAnswerDeadline);
}

// An empty Location is named as missing instead of printing an empty address.
std::string Redirect(const ProbeResult& result) {
  return StatusLine(result) + ", a redirect to " +
         (result.location.empty() ? "nowhere (no Location)" : result.location) +
         ": the platform follows no redirects; serve the address itself, or enter the address it "
         "redirects to in the console";
}

// The status hint goes before the quoted body excerpt, so a firewall's or framework's refusal page
// is shown next to the advice about it.
std::string NotOk(const ProbeResult& result) {
  return StatusLine(result) + ": the platform needs 200" + StatusHint(result.status) +
         " (answer: \"" + PrintableExcerpt(result.body) + "\")";
}

std::string AnswerStatus(const ProbeResult& result) { return StatusLine(result); }

std::string AnsweredInTime(const ProbeResult& result) {
  return "answered in " + Elapsed(result.elapsed) + " (the platform waits " +
         WholeSeconds(kCheckAnswerDeadline) + ")";
}

// Both this and AnsweredInTime measure against the platform's answer deadline; which one is used
// is the caller's decision.
std::string AnsweredLate(const ProbeResult& result) {
  return "answered after " + Elapsed(result.elapsed) + "; the platform gives up after " +
         WholeSeconds(kCheckAnswerDeadline);
}

std::string Compressed(const ProbeResult& result) {
  return "the answer is compressed (Content-Encoding: " + result.contentEncoding +
         ") though no compression was asked for";
}

// Counts bytes, not characters: a 10-byte echostr gives "(10 bytes)".
std::string ExactlyTheEchostr(std::string_view echostr) {
  return "exactly the echostr (" + std::to_string(echostr.size()) + " bytes)";
}

std::string NotExactlyTheEchostr(std::string_view differences) {
  return "not exactly the echostr: " + std::string(differences);
}

std::string NoticeAnswered(std::string_view source) {
  return "the server did not accept the signature: is the server's token the same as the one "
         "in " +
         std::string(source) + " and in the platform's console?" + std::string(kPlatformSigns);
}

std::string WebPageAnswered(const ProbeResult& result, const CheckUrl& url,
                            std::string_view source) {
  // Builds the interface address from the given URL for comparison. The token question is asked
  // only for a server other than wxhost that refuses with a page.
  return "this is not the interface: a web page answered (\"" + PrintableExcerpt(result.body) +
         "\"), neither the echostr nor the notice the interface gives a request it does not "
         "accept; is the path right? wxhost serves the interface at /wxapi.php, as in " +
         InterfaceUrl(url) +
         " (a server other than wxhost that refuses with a page: is its token the same as the "
         "one in " +
         std::string(source) + "?)";
}

std::string OtherTextAnswered(std::string_view source) {
  return "the server did not accept the signature, or this is not the interface: the answer is "
         "not the notice wxhost's interface gives a request it does not accept; is the path "
         "right (wxhost serves the interface at /wxapi.php)? For another server's interface: is "
         "its token the same as the one in " +
         std::string(source) + " and in the platform's console?" + std::string(kPlatformSigns);
}

// A timeout again names the check's whole budget; any other failure is shown as the probe gave it.
std::string ProbeNotChecked(const ProbeResult& result) {
  return "not checked: " +
         (result.timedOut ? "not answered within the check's " + WholeSeconds(kCheckGiveUpAfter)
                          : result.failure);
}

std::string ProbeBudgetSpent() {
  // Used for both refusal probes when nothing of the shared budget is left after the platform's
  // request.
  return "not checked: the platform's request took all of the check's " +
         WholeSeconds(kCheckGiveUpAfter);
}

std::string ProbeEchoed(std::string_view how) {
  // `how` is the phrase that names the probe, such as "without a signature" or "with a wrong
  // signature". It completes "answered".
  return "UNSAFE: the echostr is answered " + std::string(how) +
         ": the endpoint does not check signatures, so anyone can pass the platform's check of "
         "this address";
}

std::string ProbeRefused(std::string_view how, const ProbeResult& result) {
  // For a probe that got no echostr back: the status line shows how the server refused it.
  return "no echostr " + std::string(how) + " (" + StatusLine(result) + ")";
}

std::string MessageNoAnswerInBudget() {
  return "no answer within " + WholeSeconds(kCheckGiveUpAfter) + "; the platform waits " +
         WholeSeconds(kCheckAnswerDeadline) + " and then sends the message again";
}

// A 405 gets the posting hint first, and StatusHint's own text for that status follows it.
std::string MessageNotOk(const ProbeResult& result) {
  return StatusLine(result) +
         ": the platform needs 200, else it sends the message again and then shows the follower "
         "that the service failed" +
         (result.status == 405 ? "; the platform posts messages" : "") + StatusHint(result.status);
}

std::string MessageAnsweredInTime(const ProbeResult& result) {
  return "answered in " + Elapsed(result.elapsed);
}

std::string MessageAnsweredLate(const ProbeResult& result) {
  // Unlike AnsweredLate, it adds that the platform resends the message, since a late answer to a
  // message means a second delivery.
  return "answered after " + Elapsed(result.elapsed) + "; the platform waits " +
         WholeSeconds(kCheckAnswerDeadline) + " and then sends the message again";
}

}  // namespace host::sentences
