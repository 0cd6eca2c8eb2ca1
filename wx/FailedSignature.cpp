/*
 * Turns a failed signature check into one log line that names its likeliest cause. Causes are
 * tested in a fixed order and the first that holds is returned. A missing token comes before
 * anything about the request, and empty parameters come before the signature's shape, so an empty
 * signature reads as missing rather than as the wrong length.
 */
#include "wx/FailedSignature.h"

#include <cstdint>
#include <optional>

#include "wx/uWxApi.h"
#include "wxtext/AsciiCase.h"
#include "wxtext/HexDigit.h"

namespace wx {
namespace {

constexpr char kPrefix[] = "a request to wxapi.php got the notice, as its signature does not verify: ";

// Seconds since 1970 as the platform writes them: decimal digits only.
std::optional<std::int64_t> UnixSeconds(const rtl::String& text) {
  // At most 18 digits keeps the value below 10^18, inside int64_t, so the loop cannot overflow;
  // empty or longer text gives nothing.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char16_t c : text) {
    // Any non-digit, a sign included, gives nothing: "123" yields 123, "12a" none.
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
  }
  return value;
}

std::string MissingParameters(const SignedParameters& request) {
  std::string names;
  const auto add = [&](const rtl::String& value, const char* name) {
    // Only empty values are named, with a separator between names, so an empty nonce and signature
    // give "nonce, signature".
    if (!value.empty()) return;
    if (!names.empty()) names += ", ";
    names += name;
  };
  add(request.timestamp, "timestamp");
  add(request.nonce, "nonce");
  add(request.signature, "signature");
  return names;
}

}  // namespace

bool IsCheckProbe(std::string_view userAgent) {
  // substr clamps to the agent's length, so a shorter agent compares unequal instead of throwing.
  return userAgent.substr(0, kCheckProbeUserAgentPrefix.size()) == kCheckProbeUserAgentPrefix;
}

std::string DescribeFailedSignature(const SignedParameters& request, const rtl::String& digest,
                                    std::chrono::system_clock::time_point now) {
  if (digest.empty())
    return std::string(kPrefix) +
           "no token is configured (app.cfg beside the module, section [WX], key Token)";
  if (const std::string missing = MissingParameters(request); !missing.empty())
    return std::string(kPrefix) + "empty or missing: " + missing;
  const rtl::String& signature = request.signature;
  bool hex = signature.size() == 40;
  // With any length but 40, hex starts false and stays false; otherwise one non-hex character
  // makes it false.
  for (const char16_t c : signature) hex = hex && wxtext::HexDigitValue(c) >= 0;
  if (!hex)
    return std::string(kPrefix) + "the signature is not 40 hexadecimal digits (it has " +
           std::to_string(signature.size()) + " characters)";
  rtl::String lower = signature;
  for (char16_t& c : lower) c = wxtext::AsciiLower(c);
  // A match only after lowering means the signature differs from the digest in letter case alone.
  if (SignatureMatches(digest, lower))
    return std::string(kPrefix) +
           "it matches except for letter case (the platform sends lowercase hexadecimal digits)";
  // A timestamp that is not plain digits skips this test and falls through to the generic line
  // below.
  if (const auto sent = UnixSeconds(request.timestamp)) {
    const std::int64_t here =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const std::int64_t difference = *sent - here;
    // With the 300 s tolerance, sent 1000 and here 1400 give a difference of -400, reported as 400
    // s behind.
    if (difference > kTimestampSkewTolerance.count() || -difference > kTimestampSkewTolerance.count())
      return std::string(kPrefix) + "its timestamp is " +
             std::to_string(difference < 0 ? -difference : difference) + " s " +
             (difference < 0 ? "behind" : "ahead of") + " this server's clock (more than " +
             std::to_string(kTimestampSkewTolerance.count()) +
             " s): an old or hand-made request, or a wrong clock here or at the caller";
  }
  return std::string(kPrefix) +
         "it does not match the configured token; compare [WX] Token in app.cfg beside the module "
         "with the token in the platform's console";
}

}  // namespace wx
