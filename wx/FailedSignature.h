// Why a request to wxapi.php whose signature does not verify failed, for the operator's log: the
// most common trouble of an interface address is the platform's console reporting a failed
// check with no reason given.
#pragma once

#include <chrono>
#include <string>

#include "rtlbase/SysUtils.h"

namespace wx {

// A failed check whose timestamp lies further than this from the server's clock names the
// difference: the platform sends the time of its call, so a far one means an old (replayed) or
// hand-made request, or a clock that is wrong here or at the caller.
inline constexpr std::chrono::seconds kTimestampSkewTolerance = std::chrono::minutes(5);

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
