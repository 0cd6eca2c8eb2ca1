// What `wxhost check` takes as passing, step by step, and after which failures it stops: each
// function adds the step's lines to the report from the facts the run gathered, in the words of
// CheckSentences.h. The requests themselves, their order and their budget are CheckRun.cpp's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/check/CheckReport.h"
#include "host/check/CheckSigner.h"
#include "host/check/CheckUrl.h"
#include "host/check/HttpProbe.h"

namespace host {

// The scheme and the port; false when the platform could not call the address at all.
bool JudgeAddress(const CheckUrl& url, bool anyPort, CheckReport& report);

// Whether the platform's console takes the token the signer signs with.
void JudgeToken(const CheckSigner& signer, CheckReport& report);

// Where the name leads: a warning when only addresses the platform cannot reach.
void JudgeResolved(const CheckUrl& url,
                   const std::vector<boost::asio::ip::tcp::endpoint>& endpoints,
                   CheckReport& report);

// The connection and TLS lines; false when no request could be sent.
bool JudgeConnection(const CheckUrl& url, const ProbeResult& result, CheckReport& report);

// The answer to the platform's signed request: status 200 in time, and exactly the echostr.
// `signerSource` names where the signer's token is, for the sentences that suspect it.
void JudgeSignedAnswer(const CheckUrl& url, const ProbeResult& result, const std::string& echostr,
                       std::string_view signerSource, CheckReport& report);

// A request that must not get the echostr (unsigned, wrongly signed); `how` says what it lacks.
void JudgeRefusal(std::string_view check, std::string_view how, const ProbeResult& result,
                  const std::string& echostr, CheckReport& report);

// A posted message's answer up to its body: false when there is no body to judge.
bool JudgeMessageStatus(const ProbeResult& result, CheckReport& report);

}  // namespace host
