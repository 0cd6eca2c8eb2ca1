// Why a request to wxapi.php whose signature does not verify failed, for the operator's log: the
// most common trouble of an interface address is the platform's console reporting a failed
// check with no reason given.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "rtlbase/SysUtils.h"

namespace wx {

// A failed check whose timestamp lies further than this from the server's clock names the
// difference: the platform sends the time of its call, so a far one means an old (replayed) or
// hand-made request, or a clock that is wrong here or at the caller.
inline constexpr std::chrono::seconds kTimestampSkewTolerance = std::chrono::minutes(5);

// `wxhost check` sends, besides the platform's request, requests meant to be refused (one with a
// wrong signature) with a User-Agent that begins so. Their refusal is logged as what it is: a
// line saying the token does not match would send an operator looking for a fault that is not
// there. Anyone may send this User-Agent; it changes only the line logged, not the answer.
inline constexpr std::string_view kCheckProbeUserAgentPrefix = "wxhost-check-probe/";

bool IsCheckProbe(std::string_view userAgent);

// The line logged for a check's probe whose signature did not verify.
inline constexpr std::string_view kCheckProbeRefused =
    "a request to wxapi.php from a probe of wxhost check got the notice, as it should: its "
    "signature is wrong on purpose";

struct SignedParameters {
  const rtl::String& signature;
  const rtl::String& timestamp;
  const rtl::String& nonce;
};

// The first of these that holds, as one line: no token is configured; the timestamp, the nonce or
// the signature is empty; the signature is not 40 hexadecimal digits; it matches except for
// letter case; the timestamp is further than kTimestampSkewTolerance from `now`; otherwise it
// does not match the configured token. `digest` is what the signature had to be (empty when no
// token is configured). The line never holds the token, the digest or any text of the request.
std::string DescribeFailedSignature(const SignedParameters& request, const rtl::String& digest,
                                    std::chrono::system_clock::time_point now);

}  // namespace wx
